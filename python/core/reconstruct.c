/* SPDX-License-Identifier: BSD-3-Clause */
/* reconstruct.c: zrmorphop._core.reconstruct, libzrmorph's zrm_reconstruct on numpy arrays the package has
 * made C-ordered, aligned and native (marker, mask and the result of one served dtype and shape). */
#include "core.h"

/* Checks its arguments strictly and converts nothing: arrays pass through usable(), then view_of()
   describes marker, mask and dst to the library in place, so the result lands directly in the
   caller's dst. It needs load() to have filled lib first. Bad arguments raise here, while a
   failing library status is handed back as a tuple for the caller to turn into an error. */
const char reconstruct_doc[] =
    "reconstruct(operation, marker, mask, dst, footprint, anchor): zrm_reconstruct by 'dilate' or 'erode' of "
    "marker and mask into dst (C-ordered arrays of one served dtype and shape) through footprint (C-ordered "
    "bool or uint8 cells of their rank) with anchor (one int per axis), without the GIL. None when done, else "
    "(status, message, detail) from the library.";

/* view of a C-ordered array of the library's type code. */
static void view_of(PyArrayObject *array, int code, zrm_array *view) {
    view->data = PyArray_DATA(array);
    view->type = code;
    view->rank = PyArray_NDIM(array);
    /* Strides stay in numpy's bytes: a float32 array of shape (4, 5) gives extents 4, 5 and
       strides 20, 4. */
    for (int k = 0; k < view->rank; ++k)
        view->extent[k] = PyArray_DIMS(array)[k], view->stride[k] = PyArray_STRIDES(array)[k];
}

/* Whether object is a C-ordered, aligned, native array (*array) of the rank (any when negative) and, when
 * shape is given, of that shape. */
static int usable(PyObject *object, int rank, const npy_intp *shape, PyArrayObject **array) {
    /* A refusal sets no Python error, so the caller must raise one. *array is borrowed from the
       argument, which is why no exit of reconstruct() releases anything. */
    if (!PyArray_Check(object)) return 0;
    *array = (PyArrayObject *)object;
    if (!PyArray_IS_C_CONTIGUOUS(*array) || !PyArray_ISALIGNED(*array) || !PyArray_ISNOTSWAPPED(*array)) return 0;
    if (rank < 0) return 1;
    return PyArray_NDIM(*array) == rank && (!shape || PyArray_CompareLists(PyArray_DIMS(*array), shape, rank));
}

PyObject *reconstruct(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (!loaded()) return NULL;
    if (nargs != 6) {
        PyErr_Format(PyExc_TypeError, "reconstruct() takes 6 arguments (%zd given)", nargs);
        return NULL;
    }
    int op, is_bool;
    /* lookup() may already have set an error, which is kept; the ValueError is only for a name
       that is unknown or another operation. */
    if (lookup(operations, args[0], &op) <= 0 || (op != ZRM_DILATE && op != ZRM_ERODE)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "operation must be 'dilate' or 'erode'");
        return NULL;
    }
    PyArrayObject *marker, *mask, *dst, *cells;
    if (!usable(args[1], -1, NULL, &marker)) goto refused;
    const int rank = PyArray_NDIM(marker);
    /* The rank is bounded before the views and the footprint get one entry per axis. The footprint
       must match in rank only, its extents being its own. */
    if (rank < 1 || rank > ZRM_MAX_RANK || !usable(args[2], rank, PyArray_DIMS(marker), &mask) ||
        !usable(args[3], rank, PyArray_DIMS(marker), &dst) || !usable(args[4], rank, NULL, &cells))
        goto refused;
    const int code = type_code(PyArray_DESCR(marker), &is_bool);
    /* One type code serves all three views, so mask and dst must have marker's dtype. */
    if (!code || !PyArray_EquivTypes(PyArray_DESCR(marker), PyArray_DESCR(mask)) ||
        !PyArray_EquivTypes(PyArray_DESCR(marker), PyArray_DESCR(dst)) || !PyArray_ISWRITEABLE(dst) ||
        PyArray_ITEMSIZE(cells) != 1 || (PyArray_TYPE(cells) != NPY_BOOL && PyArray_TYPE(cells) != NPY_UINT8))
        goto refused;
    zrm_array from, under, into;
    view_of(marker, code, &from), view_of(mask, code, &under), view_of(dst, code, &into);
    zrm_array_mask footprint = {PyArray_DATA(cells), ZRM_MASK_CELLS, rank, {0}};
    for (int k = 0; k < rank; ++k) footprint.extent[k] = PyArray_DIMS(cells)[k];
    zrm_array_options options;
    lib.options_init(&options);
    options.explicit_anchor = 1;
    /* int64_entries() has set the error here, so this skips the refused message. */
    if (int64_entries(args[5], rank, options.anchor) < 0) return NULL;
    zrm_status status;
    const char *detail;
    Py_BEGIN_ALLOW_THREADS
    status = lib.reconstruct(op, &from, &under, &into, &footprint, &options);
    /* Fetched on the calling thread right after the failure, before waiting for the GIL lets other
       threads call the library. */
    detail = status == ZRM_OK ? "" : lib.error_detail();
    Py_END_ALLOW_THREADS
    if (status == ZRM_OK) Py_RETURN_NONE;
    return Py_BuildValue("(iss)", (int)status, lib.status_message(status), detail);
refused:
    PyErr_SetString(PyExc_ValueError, "reconstruct: marker, mask and dst must be C-ordered, aligned, native arrays "
                                      "of one served dtype and shape, and footprint C-ordered bool or uint8 cells "
                                      "of their rank");
    return NULL;
}
