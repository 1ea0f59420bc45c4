/* SPDX-License-Identifier: BSD-3-Clause */
/* binary.c: zrmorphop._core.binary and fill_holes, libzrmorph's zrm_binary_array and zrm_binary_fill_holes on
 * uint8 numpy arrays the library can view (bool arrays as their bytes), the structure C-ordered bool or uint8 cells. */
#include "core.h"

/* Turns Python arguments into the library's views, structure and options, runs one binary
   morphology call and reports its status. byte_view and structure_of check the arrays and fill
   structs that point straight into numpy's memory, which the caller's arguments keep alive during
   the call. A bad argument raises, while a failure inside the library comes back as a tuple that
   the Python caller has to inspect. */
const char binary_doc[] =
    "binary(operation, src, dst, structure, anchor, border_value, iterations, step_mask, threads): "
    "zrm_binary_array by 'erode', 'dilate', 'open' or 'close' of src into dst (uint8 arrays the library can "
    "view, of one shape), structure C-ordered bool or uint8 cells of their rank placed at anchor (one int per "
    "axis), outside elements border_value (0 or 1), each step iterations times (below 1: until nothing "
    "changes), only elements where step_mask (None or a uint8 array of src's shape) is nonzero changing, "
    "without the GIL. None when done, else (status, message, detail) from the library.";

/* view of a uint8 array the library can view, into *view; 0 when it cannot. */
static int byte_view(PyObject *object, zrm_array *view) {
    /* A refusal sets no exception; binary and fill_holes raise one message for all their arrays. */
    if (!PyArray_Check(object)) return 0;
    PyArrayObject *array = (PyArrayObject *)object;
    /* The rank is tested before view_strides, which writes one stride per axis into view->stride.
       For a 4 x 6 byte array a, a[::2] passes with strides 12 and 1, but a[:, ::2] is refused
       because its innermost stride is 2, not 1. */
    if (PyArray_ITEMSIZE(array) != 1 || (PyArray_TYPE(array) != NPY_UINT8 && PyArray_TYPE(array) != NPY_BOOL) ||
        PyArray_NDIM(array) < 1 || PyArray_NDIM(array) > ZRM_MAX_RANK || !view_strides(array, view->stride))
        return 0;
    view->data = PyArray_DATA(array);
    view->type = ZRM_UINT8;
    view->rank = PyArray_NDIM(array);
    for (int k = 0; k < view->rank; ++k) view->extent[k] = PyArray_DIMS(array)[k];
    return 1;
}

/* The structure of a binary call: C-ordered cells of one byte each, of rank cells; 0 with ValueError set. */
static int structure_of(PyObject *object, int rank, zrm_array_mask *structure) {
    PyArrayObject *cells = (PyArrayObject *)object;
    /* PyArray_Check has to come first, since the cast above proves nothing. Contiguity matters
       because the mask struct is given a cell pointer and extents but no strides. */
    if (!PyArray_Check(object) || PyArray_NDIM(cells) != rank || !PyArray_IS_C_CONTIGUOUS(cells) ||
        PyArray_ITEMSIZE(cells) != 1) {
        PyErr_SetString(PyExc_ValueError, "the structure must be C-ordered bool or uint8 cells of src's rank");
        return 0;
    }
    *structure = (zrm_array_mask){PyArray_DATA(cells), ZRM_MASK_CELLS, rank, {0}};
    for (int k = 0; k < rank; ++k) structure->extent[k] = PyArray_DIMS(cells)[k];
    return 1;
}

/* Checks run from cheap to specific and all finish before the GIL is released, since raising an
   exception needs it. */
PyObject *binary(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (!loaded()) return NULL;
    /* A METH_FASTCALL function gets a bare pointer and a count, so reading args[8] is valid only
       after this test. */
    if (nargs != 9) {
        PyErr_Format(PyExc_TypeError, "binary() takes 9 arguments (%zd given)", nargs);
        return NULL;
    }
    int op;
    zrm_array src, dst, step_mask;
    /* Evaluation order matters: args[2] is known to be an array before its writable flag is read.
       With None for args[7], step_mask stays unset and is not read later. */
    if (lookup(operations, args[0], &op) <= 0 || !byte_view(args[1], &src) || !byte_view(args[2], &dst) ||
        (args[7] != Py_None && !byte_view(args[7], &step_mask)) || !PyArray_Check(args[3]) ||
        !PyArray_ISWRITEABLE((PyArrayObject *)args[2])) {
        /* An error raised during the checks is kept; the general message is for refusals that set
           none. */
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError, "binary: src, dst and step_mask must be uint8 or bool arrays the "
                                              "library can view, dst writable, the structure an array");
        return NULL;
    }
    const int rank = src.rank;
    zrm_array_mask structure;
    if (!structure_of(args[3], rank, &structure)) return NULL;
    zrm_binary_options options;
    /* Defaults go in first, so that the fields assigned below survive and the others hold the
       library's own values. */
    lib.binary_options_init(&options);
    options.explicit_anchor = 1;
    if (int64_entries(args[4], rank, options.anchor) < 0) return NULL;
    /* Any true object becomes 1, and -1 means that the truth test raised. */
    options.border_value = PyObject_IsTrue(args[5]);
    options.iterations = PyLong_AsLongLong(args[6]);
    options.threads = (int)PyLong_AsLong(args[8]);
    /* -1 from the integer conversions can be a real value or a failure, so only PyErr_Occurred
       tells them apart: iterations of -1 passes, a string does not. */
    if (options.border_value < 0 || PyErr_Occurred()) return NULL;
    options.step_mask = args[7] == Py_None ? NULL : &step_mask;
    zrm_status status;
    const char *detail;
    /* Until the GIL is taken back, only library functions and local variables may be used, no
       Python objects. */
    Py_BEGIN_ALLOW_THREADS
    status = lib.binary_array(op, &src, &dst, &structure, &options);
    /* The detail is fetched right after the failing call, in the same stretch, before this thread
       can wait for the GIL. */
    detail = status == ZRM_OK ? "" : lib.error_detail();
    Py_END_ALLOW_THREADS
    if (status == ZRM_OK) Py_RETURN_NONE;
    /* Py_BuildValue copies both C strings into new Python strings, so the tuple does not depend on
       the library's buffers. */
    return Py_BuildValue("(iss)", (int)status, lib.status_message(status), detail);
}

const char fill_holes_doc[] =
    "fill_holes(src, dst, structure, anchor): zrm_binary_fill_holes of src into dst (uint8 or bool arrays the "
    "library can view, of one shape), element i reading i + p - anchor for the cells p of structure (C-ordered "
    "bool or uint8 cells of their rank; anchor one int per axis), without the GIL. None when done, else (status, "
    "message, detail) from the library.";

/* Follows the same path as binary, but with the general array options and neither operation, step
   mask nor iteration count. */
PyObject *fill_holes(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (!loaded()) return NULL;
    if (nargs != 4) {
        PyErr_Format(PyExc_TypeError, "fill_holes() takes 4 arguments (%zd given)", nargs);
        return NULL;
    }
    zrm_array src, dst;
    /* The second byte_view proves that args[1] is an array before its writable flag is read. */
    if (!byte_view(args[0], &src) || !byte_view(args[1], &dst) || !PyArray_ISWRITEABLE((PyArrayObject *)args[1])) {
        PyErr_SetString(PyExc_ValueError, "fill_holes: src and dst must be uint8 or bool arrays the library can view, "
                                          "dst writable");
        return NULL;
    }
    zrm_array_mask structure;
    /* The structure must have src's rank, which also fixes how many anchor entries are read below. */
    if (!structure_of(args[2], src.rank, &structure)) return NULL;
    zrm_array_options options;
    lib.options_init(&options);
    /* Marks the anchor entries as given. By the rule in fill_holes_doc, three cells with anchor 1
       make element 5 read elements 4, 5 and 6. */
    options.explicit_anchor = 1;
    if (int64_entries(args[3], src.rank, options.anchor) < 0) return NULL;
    zrm_status status;
    const char *detail;
    Py_BEGIN_ALLOW_THREADS
    status = lib.binary_fill_holes(&src, &dst, &structure, &options);
    detail = status == ZRM_OK ? "" : lib.error_detail();
    Py_END_ALLOW_THREADS
    if (status == ZRM_OK) Py_RETURN_NONE;
    return Py_BuildValue("(iss)", (int)status, lib.status_message(status), detail);
}
