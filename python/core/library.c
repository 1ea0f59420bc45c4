/* SPDX-License-Identifier: BSD-3-Clause */
/* library.c: what the files of zrmorphop._core share: libzrmorph's functions as load_library() opened them,
 * the name tables and numpy's functions the module's init fills, and the package's thread check. */
#include "core.h"

#include <dlfcn.h>
#include <string.h>

struct library lib;

/* The names the package passes, as the header's values: str -> int. */
PyObject *operations, *borders, *nan_policies;
/* numpy.asarray and numpy.ascontiguousarray, for inputs that are not arrays of the served kinds. */
PyObject *as_array, *as_contiguous;
/* The package's check of a thread count that is not a plain int (it converts numpy integers or raises). */
PyObject *check_threads;

PyObject *load_library(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *bytes = NULL, *threads_check = NULL;
    if (!PyArg_ParseTuple(args, "O&O:load", PyUnicode_FSConverter, &bytes, &threads_check)) return NULL;
    Py_INCREF(threads_check);
    Py_XSETREF(check_threads, threads_check);
    const char *path = PyBytes_AS_STRING(bytes);
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        PyErr_Format(PyExc_ImportError, "cannot load %s: %s", path, dlerror());
        Py_DECREF(bytes);
        return NULL;
    }
    // The kept plans belong to the library that made them: a process binds one.
    static void *opened;
    if (opened && handle != opened) {
        PyErr_Format(PyExc_ImportError, "cannot load %s: zrmorphop._core has bound another libzrmorph in this "
                     "process", path);
        dlclose(handle);
        Py_DECREF(bytes);
        return NULL;
    }
    opened = handle;
    struct { const char *name; void **slot; } symbols[] = {
        {"zrm_morph_array", (void **)&lib.morph_array},
        {"zrm_array_options_init", (void **)&lib.options_init},
        {"zrm_status_message", (void **)&lib.status_message},
        {"zrm_error_detail", (void **)&lib.error_detail},
        {"zrm_version", (void **)&lib.version},
        {"zrm_array_plan_create", (void **)&lib.array_plan_create},
        {"zrm_array_plan_run", (void **)&lib.array_plan_run},
        {"zrm_array_plan_destroy", (void **)&lib.array_plan_destroy},
        {"zrm_morph", (void **)&lib.morph},
        {"zrm_options_init", (void **)&lib.image_options_init},
        {"zrm_reconstruct", (void **)&lib.reconstruct},
        {"zrm_binary_options_init", (void **)&lib.binary_options_init},
        {"zrm_binary_array", (void **)&lib.binary_array},
        {"zrm_binary_fill_holes", (void **)&lib.binary_fill_holes},
    };
    for (size_t k = 0; k < sizeof symbols / sizeof symbols[0]; ++k) {
        void *address = dlsym(handle, symbols[k].name);
        if (!address) {
            PyErr_Format(PyExc_ImportError, "%s does not provide %s", path, symbols[k].name);
            Py_DECREF(bytes);
            memset(&lib, 0, sizeof lib);
            return NULL;
        }
        *symbols[k].slot = address;
    }
    Py_DECREF(bytes);
    Py_RETURN_NONE;
}

int loaded(void) {
    if (lib.morph_array) return 1;
    PyErr_SetString(PyExc_RuntimeError, "zrmorphop._core: load() has not opened libzrmorph");
    return 0;
}
