/* SPDX-License-Identifier: BSD-3-Clause */
/* _core.c: zrmorphop._core, the package's compiled binding of libzrmorph: numpy arrays checked and viewed
 * here, one zrm_morph_array call per operation with the GIL released, Ctrl-C through the progress callback.
 *
 * The library is opened by the path the package's search rules give (load()), so this module links no
 * library of the project. A refused argument is explained by the Python function the caller passes, which
 * runs the package's own checks and raises their error: the messages live in one place. */
#define PY_ARRAY_UNIQUE_SYMBOL zrmorphop_core_numpy
#include "core.h"

/* Builds the extension module at import and answers small queries about the library, a footprint's
   cells and the kept plans. PyInit__core fills dictionaries that turn Python names and dtypes into
   libzrmorph's integer codes. Some of them also stay in globals, where binary and parse_modes look
   names up on later calls, so those calls depend on a completed import. version asks loaded()
   before it reaches through lib. */
static PyObject *version(PyObject *self, PyObject *unused) {
    (void)self, (void)unused;
    /* Returning NULL tells the interpreter that an exception is set, so loaded() has to leave one
       when it answers no. */
    if (!loaded()) return NULL;
    return PyUnicode_FromString(lib.version());
}

/* True when footprint has a nonzero cell: read in place for C-ordered bool and uint8 arrays (a footprint's
 * check before each call costs nanoseconds), else numpy's any() of its values. */
static PyObject *any_cell(PyObject *self, PyObject *footprint) {
    (void)self;
    PyArrayObject *array = (PyArrayObject *)footprint;
    /* PyArray_Check comes first because the other macros read array fields, which exist only in a
       real array. Contiguity lets the loop below ignore shape and strides. */
    if (PyArray_Check(footprint) && (PyArray_TYPE(array) == NPY_BOOL || PyArray_TYPE(array) == NPY_UINT8) &&
        PyArray_IS_C_CONTIGUOUS(array)) {
        const unsigned char *cells = PyArray_DATA(array);
        const npy_intp count = PyArray_SIZE(array);
        /* Stops at the first nonzero byte. An empty array has count 0 and falls through to False,
           which is also what numpy's any() gives. */
        for (npy_intp i = 0; i < count; ++i)
            if (cells[i]) Py_RETURN_TRUE;
        Py_RETURN_FALSE;
    }
    /* Lists, other dtypes and strided arrays come here. If asarray fails, values is NULL, any
       becomes NULL too, and the exception already set reaches the caller. */
    PyObject *values = PyObject_CallOneArg(as_array, footprint);
    PyObject *any = values ? PyObject_CallMethod(values, "any", NULL) : NULL;
    Py_XDECREF(values);
    if (!any) return NULL;
    /* The truth test can itself fail with -1, which must not reach PyBool_FromLong, where any
       nonzero number reads as True. */
    const int on = PyObject_IsTrue(any);
    Py_DECREF(any);
    if (on < 0) return NULL;
    return PyBool_FromLong(on);
}

/* Unlike version, this does not ask loaded() first. */
static PyObject *kept(PyObject *self, PyObject *unused) {
    (void)self, (void)unused;
    return PyLong_FromLong(plans_kept());
}

/* The METH_FASTCALL functions take an argument array and a count, not the PyCFunction signature.
   The cast through void (*)(void) stores them in the table, and the flag makes the interpreter
   call them with their real signature, so flag and function must change together. The all-null
   entry ends the table. */
static PyMethodDef methods[] = {
    {"load", load_library, METH_VARARGS,
     "load(path, check_threads): opens libzrmorph at path (ImportError when it cannot); check_threads(n) gives a "
     "thread count that is not a plain int as one, or raises."},
    {"version", version, METH_NOARGS, "The loaded libzrmorph's version, x.y.z."},
    {"run", (PyCFunction)(void (*)(void))run, METH_FASTCALL, run_doc},
    {"reconstruct", (PyCFunction)(void (*)(void))reconstruct, METH_FASTCALL, reconstruct_doc},
    {"binary", (PyCFunction)(void (*)(void))binary, METH_FASTCALL, binary_doc},
    {"fill_holes", (PyCFunction)(void (*)(void))fill_holes, METH_FASTCALL, fill_holes_doc},
    {"status_message", status_message, METH_O, "The library's line of text for a status."},
    {"any_cell", any_cell, METH_O, "True when the footprint (cells of any layout and type) has a nonzero cell."},
    {"plans_kept", kept, METH_NOARGS, "The number of small calls' plans kept for the calls after them."},
    {NULL, NULL, 0, NULL},
};

/* The size of -1 says that the module keeps its state in C globals, so it cannot be set up
   separately for each subinterpreter. */
static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "zrmorphop._core",
                                    "libzrmorph's calls on numpy arrays of rank 1 to 8 (see run).", -1, methods,
                                    NULL, NULL, NULL, NULL};

/* Adds names[k] with values[k] to target for each k below count. On failure it returns -1 with the
   Python error set, and the entries added before stay in target. */
static int add_values(PyObject *target, const char *const *names, const int *values, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        PyObject *value = PyLong_FromLong(values[k]);
        int failed = !value || PyDict_SetItemString(target, names[k], value) < 0;
        /* The dictionary takes its own reference, so this one is dropped on success and failure
           alike; value is NULL when the integer could not be made. */
        Py_XDECREF(value);
        if (failed) return -1;
    }
    return 0;
}

/* Works only on a true array in scope; on a pointer, such as add_values's parameters, it would
   divide the pointer's size instead. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

PyMODINIT_FUNC PyInit__core(void) {
    /* Fills numpy's C function table, without which every PyArray_ function call here would go
       through a null table. The macro itself returns from this function when numpy cannot be
       imported. */
    import_array();
    PyObject *m = PyModule_Create(&module);
    if (!m) return NULL;
    /* Names and values are paired by position: "erode" at index 1 gets ZRM_ERODE. The loops take
       their length from the names, so a new entry belongs at the same place in both arrays. */
    static const char *const operation_names[] = {"dilate", "erode", "open", "close", "gradient", "tophat", "blackhat"};
    static const int operation_values[] = {ZRM_DILATE, ZRM_ERODE, ZRM_OPEN, ZRM_CLOSE, ZRM_GRADIENT, ZRM_TOPHAT,
                                           ZRM_BLACKHAT};
    static const char *const border_names[] = {"ignore", "constant", "nearest", "reflect", "mirror", "wrap"};
    static const int border_values[] = {ZRM_BORDER_IGNORE, ZRM_BORDER_CONSTANT, ZRM_BORDER_NEAREST,
                                        ZRM_BORDER_REFLECT, ZRM_BORDER_MIRROR, ZRM_BORDER_WRAP};
    static const char *const policy_names[] = {"propagate", "omit"};
    static const int policy_values[] = {ZRM_NAN_PROPAGATE, ZRM_NAN_OMIT};
    static const char *const mask_names[] = {"cells", "box"};
    static const int mask_values[] = {ZRM_MASK_CELLS, ZRM_MASK_BOX};
    /* Paired by position in the same way: index 2 joins NPY_INT16 to ZRM_INT16. Bool has no entry,
       although type_code serves it as uint8. */
    static const int type_nums[] = {NPY_UINT8, NPY_INT8, NPY_INT16, NPY_UINT16, NPY_INT32, NPY_INT64, NPY_FLOAT32,
                                    NPY_FLOAT64, NPY_UINT32, NPY_UINT64};
    static const int type_values[] = {ZRM_UINT8, ZRM_INT8, ZRM_INT16, ZRM_UINT16, ZRM_INT32, ZRM_INT64,
                                      ZRM_FLOAT32, ZRM_FLOAT64, ZRM_UINT32, ZRM_UINT64};
    PyObject *numpy = PyImport_ImportModule("numpy");
    PyObject *types = PyDict_New(), *masks = PyDict_New();
    operations = PyDict_New(), borders = PyDict_New(), nan_policies = PyDict_New();
    /* One test covers the import and all five dictionaries. */
    if (!numpy || !types || !masks || !operations || !borders || !nan_policies) goto fail;
    /* as_array and as_contiguous keep these references after import; any_cell calls the first. */
    as_array = PyObject_GetAttrString(numpy, "asarray");
    as_contiguous = PyObject_GetAttrString(numpy, "ascontiguousarray");
    if (!as_array || !as_contiguous) goto fail;
    if (add_values(operations, operation_names, operation_values, COUNT(operation_names)) < 0 ||
        add_values(borders, border_names, border_values, COUNT(border_names)) < 0 ||
        add_values(nan_policies, policy_names, policy_values, COUNT(policy_names)) < 0 ||
        add_values(masks, mask_names, mask_values, COUNT(mask_names)) < 0)
        goto fail;
    for (size_t k = 0; k < COUNT(type_nums); ++k) {
        PyObject *descr = (PyObject *)PyArray_DescrFromType(type_nums[k]), *value = PyLong_FromLong(type_values[k]);
        /* The key is the dtype object itself, so Python code can look up an array's dtype
           directly. PyDict_SetItem adds its own references, hence both releases below. */
        int failed = !descr || !value || PyDict_SetItem(types, descr, value) < 0;
        Py_XDECREF(descr);
        Py_XDECREF(value);
        if (failed) goto fail;
    }
    /* PyModule_AddObject takes over one reference when it succeeds. The extra one keeps these
       three dictionaries alive for the C globals even if Python code deletes the module attribute;
       masks and types have no global and need none. */
    Py_INCREF(operations), Py_INCREF(borders), Py_INCREF(nan_policies);
    /* The chain stops at the first call that fails, with that call's error set. */
    if (PyModule_AddObject(m, "OPERATIONS", operations) < 0 || PyModule_AddObject(m, "BORDERS", borders) < 0 ||
        PyModule_AddObject(m, "NAN_POLICIES", nan_policies) < 0 || PyModule_AddObject(m, "MASK_KINDS", masks) < 0 ||
        PyModule_AddObject(m, "TYPES", types) < 0 || PyModule_AddIntConstant(m, "MAX_RANK", ZRM_MAX_RANK) < 0 ||
        PyModule_AddIntConstant(m, "THREADS_AUTO", ZRM_THREADS_AUTO) < 0 ||
        PyModule_AddIntConstant(m, "OUT_OF_MEMORY", ZRM_OUT_OF_MEMORY) < 0 ||
        PyModule_AddIntConstant(m, "CANCELLED", ZRM_CANCELLED) < 0 ||
        PyModule_AddIntConstant(m, "WATCHED_WORK", WATCHED_WORK) < 0 ||
        PyModule_AddStringConstant(m, "HEADER_VERSION", ZRM_VERSION_STRING) < 0)
        goto fail;
    if (watch_init() < 0) goto fail;
    Py_DECREF(numpy);
    return m;
fail:
    /* numpy may be NULL here, when its import was what failed; m cannot be, since that case
       returned earlier. */
    Py_XDECREF(numpy);
    Py_DECREF(m);
    return NULL;
}
