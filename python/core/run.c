/* SPDX-License-Identifier: BSD-3-Clause */
/* run.c: zrmorphop._core.run, one operation of libzrmorph on numpy arrays: the arguments checked and
 * viewed, the call made without the GIL, watched for Ctrl-C when it may be long, and the result finished
 * as the package returns it. */
#include "core.h"

#include <pythread.h>
#include <time.h>

const char run_doc[] =
    "run(operation, image, footprint, anchor, modes, cval, out, threads, nan_policy, explain)\n--\n\n"
    "operation (a name) on image (rank 1 to 8) by footprint (cells of that rank, or a tuple of a box's "
    "extents), anchor per axis (None: the library's centre), modes (one border name or one per axis), cval, "
    "into out (None: a new native array), on threads, with nan_policy. A refused argument, or a status "
    "other than ok, calls explain(arguments, status, message, detail), which raises the package's error; "
    "Ctrl-C on the main thread stops a long call with KeyboardInterrupt, out then untouched.";

/* The main thread's id: only it runs signal handlers. */
static unsigned long main_thread;

int watch_init(void) {
    PyObject *threading = PyImport_ImportModule("threading");
    PyObject *main = threading ? PyObject_CallMethod(threading, "main_thread", NULL) : NULL;
    PyObject *ident = main ? PyObject_GetAttrString(main, "ident") : NULL;
    if (ident) main_thread = PyLong_AsUnsignedLong(ident);
    Py_XDECREF(ident);
    Py_XDECREF(main);
    Py_XDECREF(threading);
    return ident && !PyErr_Occurred() ? 0 : -1;
}

/* A watched call: its thread state while the GIL is released, when to look for signals next, and what a
 * signal handler raised. Looking takes the GIL, which another Python thread may hold for a switch interval,
 * so the callback looks at most once per interval and costs the call a clock reading otherwise. */
struct watch {
    PyThreadState *state;
    double next;
    PyObject *type, *value, *traceback;
};

static const double watch_interval = 0.01;

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int progress(int64_t done, int64_t total, void *user) {
    (void)done, (void)total;
    struct watch *w = user;
    if (w->type) return 1;
    const double now = seconds();
    if (now < w->next) return 0;
    w->next = now + watch_interval;
    PyEval_RestoreThread(w->state);
    // Runs the pending handlers; one that returns (a handler that logs, say) lets the call go on.
    if (PyErr_CheckSignals() < 0) PyErr_Fetch(&w->type, &w->value, &w->traceback);
    w->state = PyEval_SaveThread();
    return w->type != NULL;
}

/* True when the call may take more than some tens of milliseconds (see WATCHED_WORK). */
static int may_be_long(int64_t elements, const zrm_array_mask *mask) {
    const int64_t length = mask->extent[mask->rank - 1];
    double rows = 1;
    for (int k = 0; k + 1 < mask->rank; ++k) rows *= (double)(mask->extent[k] > 0 ? mask->extent[k] : 0);
    // The most chords a mask of those extents holds, before counting them (a box's rows are its chords).
    const double most = mask->kind == ZRM_MASK_BOX ? rows : rows * (double)((length + 1) / 2);
    if ((double)elements * most < WATCHED_WORK) return 0;
    return (double)elements * chords(mask) >= WATCHED_WORK;
}

/* Raises the package's error for the call's arguments (status None: a refused argument) through explain. */
static void explain_call(PyObject *const *args, PyObject *status, const char *message, const char *detail) {
    PyObject *arguments = PyTuple_New(9);
    if (!arguments) return;
    for (int k = 0; k < 9; ++k) {
        Py_INCREF(args[k]);
        PyTuple_SET_ITEM(arguments, k, args[k]);
    }
    PyObject *returned = message ? PyObject_CallFunction(args[9], "OOss", arguments, status, message, detail)
                                 : PyObject_CallFunctionObjArgs(args[9], arguments, Py_None, Py_None, Py_None, NULL);
    Py_DECREF(arguments);
    if (returned) {
        Py_DECREF(returned);
        PyErr_SetString(PyExc_SystemError, "zrmorphop._core refused arguments that the package's checks accept");
    }
}

/* A 2-D call by cells with one border and NaNs propagating, as the library's 2-D call takes it: its banded
 * threads and automatic rule are those the package's 2-D calls had, which the array call's partition does
 * not match everywhere (2048^2 uint8 by a disk of radius 7, automatic threads: some 8 % slower). */
static int image_call(int op, const zrm_array *src, const zrm_array *dst, const zrm_array_mask *mask,
                      const zrm_array_options *options, zrm_status *status) {
    if (src->rank != 2 || mask->kind != ZRM_MASK_CELLS || options->border[0] != options->border[1] ||
        options->nan_policy != ZRM_NAN_PROPAGATE)
        return 0;
    const zrm_image source = {src->data, src->extent[1], src->extent[0], src->stride[0], src->type};
    const zrm_image target = {dst->data, dst->extent[1], dst->extent[0], dst->stride[0], dst->type};
    const zrm_mask cells = {mask->cells, mask->extent[1], mask->extent[0]};
    zrm_options o;
    lib.image_options_init(&o);
    o.border = options->border[0];
    o.border_value = options->border_value;
    o.explicit_anchor = options->explicit_anchor;
    o.anchor_x = options->anchor[1];
    o.anchor_y = options->anchor[0];
    o.threads = options->threads;
    o.arithmetic = options->arithmetic;
    o.progress = options->progress;
    o.progress_user = options->progress_user;
    *status = lib.morph(op, &source, &target, &cells, &o);
    return 1;
}

static int is_difference(int op) { return op == ZRM_GRADIENT || op == ZRM_TOPHAT || op == ZRM_BLACKHAT; }

/* The mask of footprint (a tuple of a box's extents, or cells) into mask, its cells' array into *cells;
 * 0 when refused, -1 with an error set. */
static int parse_footprint(PyObject *footprint, int rank, zrm_array_mask *mask, PyArrayObject **cells) {
    mask->rank = rank;
    if (PyTuple_Check(footprint)) {
        if (PyTuple_GET_SIZE(footprint) != rank) return 0;
        mask->kind = ZRM_MASK_BOX;
        return int64_entries(footprint, rank, mask->extent) < 0 ? -1 : 1;
    }
    PyArrayObject *array = (PyArrayObject *)footprint;
    if (PyArray_Check(footprint) && (PyArray_TYPE(array) == NPY_BOOL || PyArray_TYPE(array) == NPY_UINT8) &&
        PyArray_IS_C_CONTIGUOUS(array) && PyArray_NDIM(array) > 0) {
        Py_INCREF(footprint);
        *cells = array;
    } else {
        PyObject *uint8 = (PyObject *)PyArray_DescrFromType(NPY_UINT8);
        *cells = (PyArrayObject *)PyObject_CallFunctionObjArgs(as_contiguous, footprint, uint8, NULL);
        Py_DECREF(uint8);
        if (!*cells) return -1;
        if (!PyArray_Check(*cells)) return 0;
    }
    if (PyArray_NDIM(*cells) != rank) return 0;
    mask->kind = ZRM_MASK_CELLS;
    mask->cells = PyArray_DATA(*cells);
    for (int k = 0; k < rank; ++k) mask->extent[k] = PyArray_DIM(*cells, k);
    return 1;
}

/* The whole of run() after its argument count; one exit, which releases every reference taken. */
static PyObject *run_checked(PyObject *const *args) {
    PyObject *image_arg = args[1], *cval = args[5], *out_arg = args[6];
    PyArrayObject *image = NULL, *source = NULL, *target = NULL, *cells = NULL, *out = NULL;
    PyObject *result = NULL;
    zrm_array_options options;
    lib.options_init(&options);
    zrm_array_mask mask = {0};
    int op, policy, threads, is_bool, parsed;
    if (!lookup(operations, args[0], &op)) goto refused;
    if (PyArray_CheckExact(image_arg)) {
        Py_INCREF(image_arg);
        image = (PyArrayObject *)image_arg;
    } else if (!(image = (PyArrayObject *)PyObject_CallOneArg(as_array, image_arg))) {
        goto done;
    } else if (!PyArray_Check(image)) {
        goto refused;
    }
    const int rank = PyArray_NDIM(image);
    const int code = type_code(PyArray_DESCR(image), &is_bool);
    if (rank < 1 || rank > ZRM_MAX_RANK || !code) goto refused;
    if ((parsed = parse_threads(args[7], &threads)) <= 0) goto failed;
    if (!parse_modes(args[4], rank, &options) || !lookup(nan_policies, args[8], &policy)) goto refused;
    if (out_arg != Py_None) {
        if (!PyArray_Check(out_arg)) goto refused;
        out = (PyArrayObject *)out_arg;
        int out_bool;
        if (PyArray_NDIM(out) != rank || !PyArray_CompareLists(PyArray_DIMS(out), PyArray_DIMS(image), rank) ||
            type_code(PyArray_DESCR(out), &out_bool) != code || out_bool != is_bool || !PyArray_ISWRITEABLE(out))
            goto refused;
    }
    if ((parsed = parse_footprint(args[2], rank, &mask, &cells)) <= 0) goto failed;
    double value;
    if (PyFloat_CheckExact(cval)) {
        value = PyFloat_AS_DOUBLE(cval);
    } else {
        PyObject *number = PyNumber_Float(cval);
        if (!number) goto done;
        value = PyFloat_AsDouble(number);
        Py_DECREF(number);
    }
    options.border_value = border_value(value, code, is_bool);
    if ((parsed = parse_anchor(args[3], rank, &options)) <= 0) goto failed;
    options.threads = threads;
    options.arithmetic = ZRM_WRAP;
    options.nan_policy = policy;

    zrm_array src = {.type = code, .rank = rank}, dst = {.type = code, .rank = rank};
    if (view_strides(image, src.stride)) {
        Py_INCREF(image);
        source = image;
    } else {
        PyArray_Descr *native = PyArray_DescrNewByteorder(PyArray_DESCR(image), NPY_NATIVE);
        if (!native) goto done;
        source = (PyArrayObject *)PyArray_FromArray(image, native,
                                                   NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_ENSURECOPY);
        if (!source) goto done;
        view_strides(source, src.stride);
    }
    const int64_t elements = PyArray_SIZE(image);
    struct watch w = {0};
    const int watched = PyThread_get_thread_ident() == main_thread && may_be_long(elements, &mask);
    // A watched call writes a scratch array, copied into out once complete: out stays untouched on Ctrl-C.
    if (out && !watched && view_strides(out, dst.stride)) {
        dst.data = PyArray_DATA(out);
    } else {
        PyArray_Descr *native = PyArray_DescrNewByteorder(PyArray_DESCR(image), NPY_NATIVE);
        if (!native) goto done;
        target = (PyArrayObject *)PyArray_NewFromDescr(&PyArray_Type, native, rank, PyArray_DIMS(image), NULL, NULL,
                                                       0, NULL);
        if (!target) goto done;
        view_strides(target, dst.stride);
        dst.data = PyArray_DATA(target);
    }
    src.data = PyArray_DATA(source);
    for (int k = 0; k < rank; ++k) src.extent[k] = dst.extent[k] = PyArray_DIM(image, k);
    if (watched) {
        options.progress = progress;
        options.progress_user = &w;
    }
    struct plan_key key;
    zrm_array_plan *plan = !watched && plan_key_make(&key, code, &src, &mask, &options)
                               ? plan_take(&key, &mask, &options) : NULL;
    w.state = PyEval_SaveThread();
    zrm_status status;
    if (plan)
        status = lib.array_plan_run(plan, op, &src, &dst);
    else if (!image_call(op, &src, &dst, &mask, &options, &status))
        status = lib.morph_array(op, &src, &dst, &mask, &options);
    const char *detail = status == ZRM_OK ? "" : lib.error_detail();
    PyEval_RestoreThread(w.state);
    if (plan) plan_give(plan);
    if (w.type) {
        PyErr_Restore(w.type, w.value, w.traceback);
        goto done;
    }
    if (status != ZRM_OK) {
        PyObject *code_object = PyLong_FromLong(status);
        if (code_object) explain_call(args, code_object, lib.status_message(status), detail);
        Py_XDECREF(code_object);
        goto done;
    }
    if (is_bool && is_difference(op)) low_bits(dst.data, rank, PyArray_DIMS(image), dst.stride);
    if (!out) {
        result = (PyObject *)target;
        target = NULL;
    } else if (!target || PyArray_CopyInto(out, target) == 0) {
        Py_INCREF(out);
        result = (PyObject *)out;
    }
    goto done;
failed:
    if (parsed < 0) goto done;
refused:
    explain_call(args, NULL, NULL, NULL);
done:
    Py_XDECREF(image);
    Py_XDECREF(source);
    Py_XDECREF(target);
    Py_XDECREF(cells);
    return result;
}

PyObject *run(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 10) {
        PyErr_Format(PyExc_TypeError, "run() takes 10 arguments (%zd given)", nargs);
        return NULL;
    }
    return loaded() ? run_checked(args) : NULL;
}

PyObject *status_message(PyObject *self, PyObject *status) {
    (void)self;
    const long value = PyLong_AsLong(status);
    if ((value == -1 && PyErr_Occurred()) || !loaded()) return NULL;
    return PyUnicode_FromString(lib.status_message((int)value));
}
