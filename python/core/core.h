/* SPDX-License-Identifier: BSD-3-Clause */
/* core.h: what the files of zrmorphop._core share: the library's functions as opened, the name tables,
 * argument conversion and the run call. */
#ifndef ZRMORPHOP_CORE_H
#define ZRMORPHOP_CORE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#ifndef PY_ARRAY_UNIQUE_SYMBOL
#define NO_IMPORT_ARRAY
#endif
#define PY_ARRAY_UNIQUE_SYMBOL zrmorphop_core_numpy
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <stdint.h>

#include <zrmorph.h>

/* The library's functions, from the file load() opened (all null before). */
struct library {
    __typeof__(zrm_morph_array) *morph_array;
    __typeof__(zrm_array_options_init) *options_init;
    __typeof__(zrm_status_message) *status_message;
    __typeof__(zrm_error_detail) *error_detail;
    __typeof__(zrm_version) *version;
    __typeof__(zrm_array_plan_create) *array_plan_create;
    __typeof__(zrm_array_plan_run) *array_plan_run;
    __typeof__(zrm_array_plan_destroy) *array_plan_destroy;
    __typeof__(zrm_morph) *morph;
    __typeof__(zrm_options_init) *image_options_init;
    __typeof__(zrm_reconstruct) *reconstruct;
    __typeof__(zrm_binary_options_init) *binary_options_init;
    __typeof__(zrm_binary_array) *binary_array;
    __typeof__(zrm_binary_fill_holes) *binary_fill_holes;
};
extern struct library lib;
/* load(path, check_threads): opens libzrmorph at path into lib (library.c). */
PyObject *load_library(PyObject *self, PyObject *args);
/* 1 when load() has opened the library, else 0 with RuntimeError set. */
int loaded(void);

/* str -> the header's value: operations, borders and NaN policies by the package's names. */
extern PyObject *operations, *borders, *nan_policies;
/* numpy.asarray and numpy.ascontiguousarray; the package's check_threads (set by load()). */
extern PyObject *as_array, *as_contiguous, *check_threads;

/* Calls are watched for Ctrl-C when the output's elements times the mask's chords (runs of on cells along
 * the last axis), about their work, reach this: below it a call ends within some 100 ms on one thread, and
 * it keeps the library's cheapest partition. A progress callback makes the library cut an array into parts
 * of a sixteenth at most, each recomputing the mask's overlap, which cost mid-sized volumes up to a third
 * more (128^3 float32 by a ball of radius 7 on one thread: 38 ms against 28 ms). */
#define WATCHED_WORK (1 << 30)

/* convert.c */
int type_code(const PyArray_Descr *descr, int *is_bool);
int view_strides(PyArrayObject *array, int64_t *stride);
int lookup(PyObject *names, PyObject *name, int *value);
int parse_modes(PyObject *modes, int rank, zrm_array_options *options);
int int64_entries(PyObject *sequence, Py_ssize_t count, int64_t *values);
double border_value(double cval, int code, int is_bool);
double chords(const zrm_array_mask *mask);
void low_bits(char *data, int rank, const npy_intp *shape, const int64_t *stride);
/* The thread count: a plain int in range, else what the package's check gives; 0 refused, -1 error. */
int parse_threads(PyObject *threads, int *count);
/* The anchor per axis into options (None: the default); 0 refused, -1 error. */
int parse_anchor(PyObject *anchor, int rank, zrm_array_options *options);

/* plans.c: what a kept plan is made for; its fields in this order leave no padding, so keys compare as bytes. */
struct plan_key {
    int64_t extent[ZRM_MAX_RANK], mask_extent[ZRM_MAX_RANK], anchor[ZRM_MAX_RANK];
    double border_value;
    int32_t type, rank, mask_kind, cell_count, explicit_anchor, threads, arithmetic, nan_policy;
    int32_t border[ZRM_MAX_RANK];
};
/* The key of a call into *key; 0 when the call is too large for its plan to be kept. */
int plan_key_make(struct plan_key *key, int type, const zrm_array *src, const zrm_array_mask *mask,
                  const zrm_array_options *options);
/* The kept plan for key (made now when absent), taken for one run; NULL when none can be kept or made. */
zrm_array_plan *plan_take(const struct plan_key *key, const zrm_array_mask *mask, const zrm_array_options *options);
/* Gives back a plan from plan_take() after its run. */
void plan_give(zrm_array_plan *plan);
/* The number of plans kept. */
int plans_kept(void);

/* binary.c */
PyObject *binary(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
extern const char binary_doc[];
PyObject *fill_holes(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
extern const char fill_holes_doc[];

/* reconstruct.c */
PyObject *reconstruct(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
extern const char reconstruct_doc[];

/* run.c */
int watch_init(void);
PyObject *run(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
PyObject *status_message(PyObject *self, PyObject *status);
extern const char run_doc[];

#endif
