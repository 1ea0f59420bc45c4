/* SPDX-License-Identifier: BSD-3-Clause */
/* convert.c: the arguments of zrmorphop._core.run as the library takes them: dtypes as its types, numpy
 * strides as its views, border names, entries of sequences, the border value, and the work of a call. */
#include "core.h"

#include <math.h>
#include <string.h>

/* The library's type for a dtype (native or not); bool is uint8 (its bytes are 0 and 1). 0: not served. */
int type_code(const PyArray_Descr *descr, int *is_bool) {
    *is_bool = 0;
    switch (descr->kind) {
    case 'b': *is_bool = descr->elsize == 1; return descr->elsize == 1 ? ZRM_UINT8 : 0;
    case 'u':
        switch (descr->elsize) {
        case 1: return ZRM_UINT8;
        case 2: return ZRM_UINT16;
        case 4: return ZRM_UINT32;
        case 8: return ZRM_UINT64;
        default: return 0;
        }
    case 'i':
        switch (descr->elsize) {
        case 1: return ZRM_INT8;
        case 2: return ZRM_INT16;
        case 4: return ZRM_INT32;
        case 8: return ZRM_INT64;
        default: return 0;
        }
    case 'f':
        return descr->elsize == 4 ? ZRM_FLOAT32 : descr->elsize == 8 ? ZRM_FLOAT64 : 0;
    default: return 0;
    }
}

/* array's strides as the library takes them into stride[], or 0 when it cannot view array: native, aligned,
 * the innermost axis adjacent, each other axis forward and past the bytes the axes inside it span. Axes of
 * one element get the least stride the library takes (no element is read through it); an empty array gets
 * packed strides, which need only be positive. */
int view_strides(PyArrayObject *array, int64_t *stride) {
    const int rank = PyArray_NDIM(array);
    const npy_intp *shape = PyArray_DIMS(array), *strides = PyArray_STRIDES(array);
    const int64_t item = PyArray_ITEMSIZE(array);
    if (PyArray_SIZE(array) == 0) {
        int64_t packed = item;
        for (int k = rank - 1; k >= 0; --k) {
            stride[k] = packed;
            packed *= shape[k] > 1 ? shape[k] : 1;
        }
        return 1;
    }
    if (!PyArray_ISNOTSWAPPED(array) || (uintptr_t)PyArray_DATA(array) % item) return 0;
    int64_t inner = item;
    for (int k = rank - 1; k >= 0; --k) {
        if (shape[k] <= 1) {
            stride[k] = k == rank - 1 ? item : inner;
        } else {
            if ((k == rank - 1 && strides[k] != item) || strides[k] < inner || strides[k] % item) return 0;
            stride[k] = strides[k];
        }
        inner += ((shape[k] > 1 ? shape[k] : 1) - 1) * stride[k];
    }
    return 1;
}

int lookup(PyObject *names, PyObject *name, int *value) {
    PyObject *found = PyUnicode_Check(name) ? PyDict_GetItemWithError(names, name) : NULL;
    if (!found) return 0;
    *value = (int)PyLong_AsLong(found);
    return 1;
}

/* The border of each axis from one name or a sequence of rank names; 0 when refused. */
int parse_modes(PyObject *modes, int rank, zrm_array_options *options) {
    if (PyUnicode_Check(modes)) {
        int border;
        if (!lookup(borders, modes, &border)) return 0;
        for (int k = 0; k < rank; ++k) options->border[k] = border;
        return 1;
    }
    PyObject *sequence = PySequence_Fast(modes, "");
    if (!sequence) {
        PyErr_Clear();
        return 0;
    }
    int ok = PySequence_Fast_GET_SIZE(sequence) == rank;
    for (int k = 0; ok && k < rank; ++k)
        ok = lookup(borders, PySequence_Fast_GET_ITEM(sequence, k), &options->border[k]);
    Py_DECREF(sequence);
    return ok;
}

/* Python's int() of each of count entries into values; -1 with the error set, as int() raises it. */
int int64_entries(PyObject *sequence, Py_ssize_t count, int64_t *values) {
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject *entry = PySequence_GetItem(sequence, k);
        PyObject *number = entry ? PyNumber_Long(entry) : NULL;
        Py_XDECREF(entry);
        if (!number) return -1;
        values[k] = PyLong_AsLongLong(number);
        Py_DECREF(number);
        if (values[k] == -1 && PyErr_Occurred()) return -1;
    }
    return 0;
}

/* The constant the library gets so that its result equals scipy's: cval compared as a double and the
 * result cast, truncation toward zero for the integer types, nonzero for bool (0.5 is False, NaN True). */
double border_value(double cval, int code, int is_bool) {
    if (is_bool) return -1.0 < cval && cval < 1.0 ? 0.0 : 1.0;
    if (code != ZRM_FLOAT32 && code != ZRM_FLOAT64 && isfinite(cval)) return trunc(cval);
    return cval;
}

/* Chords (runs of on cells along the last axis) of the mask, for the estimate of a call's work. */
double chords(const zrm_array_mask *mask) {
    int64_t length = mask->extent[mask->rank - 1];
    double rows = 1;
    for (int k = 0; k + 1 < mask->rank; ++k) rows *= (double)(mask->extent[k] > 0 ? mask->extent[k] : 0);
    if (mask->kind == ZRM_MASK_BOX || length <= 0) return rows;
    double count = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t *row = mask->cells + r * length;
        for (int64_t i = 0; i < length; ++i) count += row[i] && (i == 0 || !row[i - 1]);
    }
    return count;
}

/* b &= 1 over every element of a uint8 view: the low bit of a 0/1 difference is bool's exclusive or. */
void low_bits(char *data, int rank, const npy_intp *shape, const int64_t *stride) {
    npy_intp index[ZRM_MAX_RANK] = {0};
    for (int k = 0; k < rank; ++k)
        if (shape[k] == 0) return;
    for (;;) {
        char *row = data;
        for (int k = 0; k + 1 < rank; ++k) row += index[k] * stride[k];
        for (npy_intp i = 0; i < shape[rank - 1]; ++i) row[i] &= 1;
        int k = rank - 2;
        while (k >= 0 && ++index[k] == shape[k]) index[k--] = 0;
        if (k < 0) return;
    }
}

/* The thread count: a plain int in range, else what the package's check gives; 0 refused, -1 error. */
int parse_threads(PyObject *threads, int *count) {
    if (PyLong_CheckExact(threads)) {
        int overflow;
        const long value = PyLong_AsLongAndOverflow(threads, &overflow);
        if (overflow || value < -1 || value > INT32_MAX) return 0;
        *count = (int)value;
        return 1;
    }
    PyObject *checked = PyObject_CallOneArg(check_threads, threads);
    if (!checked) return -1;
    const long value = PyLong_AsLong(checked);
    Py_DECREF(checked);
    if (value == -1 && PyErr_Occurred()) return -1;
    *count = (int)value;
    return 1;
}

/* The anchor per axis into options (None: the default); 0 refused, -1 error. */
int parse_anchor(PyObject *anchor, int rank, zrm_array_options *options) {
    if (anchor == Py_None) return 1;
    PyArrayObject *array = (PyArrayObject *)anchor;
    if (PyArray_Check(anchor) && PyArray_NDIM(array) == 1 &&
        (PyArray_ISINTEGER(array) || PyArray_ISFLOAT(array) || PyArray_ISBOOL(array))) {
        // As int() of each entry: a cast to int64 truncates floats toward zero as int() does.
        if (PyArray_DIM(array, 0) != rank) return 0;
        options->explicit_anchor = 1;
        if (PyArray_TYPE(array) == NPY_INT64 && PyArray_ISALIGNED(array)) {
            for (int k = 0; k < rank; ++k) options->anchor[k] = *(const int64_t *)PyArray_GETPTR1(array, k);
            return 1;
        }
        PyArrayObject *entries = (PyArrayObject *)PyArray_FROMANY(anchor, NPY_INT64, 1, 1,
                                                                  NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST);
        if (!entries) return -1;
        memcpy(options->anchor, PyArray_DATA(entries), (size_t)rank * sizeof(int64_t));
        Py_DECREF(entries);
        return 1;
    }
    PyObject *entries = PySequence_Fast(anchor, "");
    if (!entries) {
        PyErr_Clear();
        return 0;
    }
    int ok = PySequence_Fast_GET_SIZE(entries) == rank;
    if (ok && int64_entries(entries, rank, options->anchor) < 0) ok = -1;
    Py_DECREF(entries);
    options->explicit_anchor = 1;
    return ok;
}
