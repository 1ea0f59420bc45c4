/* SPDX-License-Identifier: BSD-3-Clause */
/* A stand-in for libzrmorph that the Python package's binding opens in test_api_binding.py: every call goes
 * to the library named by $ZRM_SHIM_LIBRARY, and it records the thread count of each call (2-D, on arrays, or
 * by a plan) in zrm_shim_threads; with $ZRM_SHIM_STATUS set, the calls return that status
 * instead, writing nothing, so that the package's handling of failures the real library rarely gives (out of
 * memory) can be seen. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <zrmorph.h>

/* Keeps the symbol exported even when the shim is built with hidden visibility as the default, so
   that it can be looked up by name. */
#define SHIM_API __attribute__((visibility("default")))

/* Holds -100 until a call records a count, and again after a run of a plan that is not in the
   table. */
SHIM_API int zrm_shim_threads = -100;
/* Counts operations and plan runs, including those answered with a forced status; making or
   destroying a plan is not counted. */
SHIM_API int zrm_shim_calls = 0;

/* Opens the library on first use and keeps the handle, so $ZRM_SHIM_LIBRARY must be set before the
   first forwarded call and later changes have no effect. Failures abort, since a lookup has no
   status to return. */
static void *real(const char *name) {
    static void *handle;
    if (!handle && !(handle = dlopen(getenv("ZRM_SHIM_LIBRARY"), RTLD_NOW | RTLD_LOCAL))) {
        fprintf(stderr, "binding_shim: cannot open $ZRM_SHIM_LIBRARY: %s\n", dlerror());
        abort();
    }
    /* Looking the name up through the handle finds the real library's function rather than the
       shim's own function of the same name. */
    void *symbol = dlsym(handle, name);
    if (!symbol) abort();
    return symbol;
}

/* __typeof__ takes the function's type from zrmorph.h, so the compiler checks forwarded arguments
   against the real declaration. */
#define REAL(name) ((__typeof__(name) *)real(#name))

/* The environment is read anew at each call, so a status can be set and cleared while the process
   runs. Unset, 0 and text that is not a number all mean forwarding. */
static int forced_status(void) {
    const char *text = getenv("ZRM_SHIM_STATUS");
    return text ? atoi(text) : 0;
}

/* The thread count of each plan made, for its runs. */
static struct { const zrm_array_plan *plan; int threads; } plans[64];

SHIM_API void zrm_array_options_init(zrm_array_options *options) { REAL(zrm_array_options_init)(options); }
SHIM_API void zrm_options_init(zrm_options *options) { REAL(zrm_options_init)(options); }
SHIM_API const char *zrm_status_message(zrm_status status) { return REAL(zrm_status_message)(status); }
SHIM_API const char *zrm_version(void) { return REAL(zrm_version)(); }

/* A forced status never reached the real library, whose own detail would belong to some other
   call. */
SHIM_API const char *zrm_error_detail(void) {
    return forced_status() ? "the status binding_shim was told to give" : REAL(zrm_error_detail)();
}

SHIM_API zrm_status zrm_morph_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                    const zrm_array_mask *mask, const zrm_array_options *options) {
    /* Recorded before the forced status is looked at, so a call made to fail still shows its
       thread count. Null options count as ZRM_THREADS_AUTO. */
    zrm_shim_threads = options ? options->threads : ZRM_THREADS_AUTO;
    ++zrm_shim_calls;
    return forced_status() ? forced_status() : REAL(zrm_morph_array)(op, src, dst, mask, options);
}

SHIM_API zrm_status zrm_morph(zrm_operation op, const zrm_image *src, const zrm_image *dst, const zrm_mask *mask,
                              const zrm_options *options) {
    zrm_shim_threads = options ? options->threads : ZRM_THREADS_AUTO;
    ++zrm_shim_calls;
    return forced_status() ? forced_status() : REAL(zrm_morph)(op, src, dst, mask, options);
}

SHIM_API zrm_status zrm_array_plan_create(zrm_array_plan **plan, zrm_type type, int32_t rank, const int64_t *extent,
                                          const zrm_array_mask *mask, const zrm_array_options *options) {
    /* Returns before anything is made, leaving *plan untouched and no slot taken. */
    if (forced_status()) return forced_status();
    const zrm_status status = REAL(zrm_array_plan_create)(plan, type, rank, extent, mask, options);
    /* Only a plan that was really created takes the first free slot. With all 64 taken the plan
       still works, but its runs record -100. */
    for (size_t k = 0; status == ZRM_OK && k < sizeof plans / sizeof plans[0]; ++k) {
        if (!plans[k].plan) {
            plans[k].plan = *plan;
            plans[k].threads = options ? options->threads : ZRM_THREADS_AUTO;
            break;
        }
    }
    return status;
}

SHIM_API zrm_status zrm_array_plan_run(const zrm_array_plan *plan, zrm_operation op, const zrm_array *src,
                                       const zrm_array *dst) {
    /* A run receives no options, so the count comes from the slot filled at creation; the reset
       keeps an earlier call's count from showing for an unlisted plan. */
    zrm_shim_threads = -100;
    for (size_t k = 0; k < sizeof plans / sizeof plans[0]; ++k)
        if (plans[k].plan == plan) zrm_shim_threads = plans[k].threads;
    ++zrm_shim_calls;
    return forced_status() ? forced_status() : REAL(zrm_array_plan_run)(plan, op, src, dst);
}

SHIM_API void zrm_array_plan_destroy(zrm_array_plan *plan) {
    for (size_t k = 0; k < sizeof plans / sizeof plans[0]; ++k)
        if (plans[k].plan == plan) plans[k].plan = NULL;
    REAL(zrm_array_plan_destroy)(plan);
}

SHIM_API zrm_status zrm_reconstruct(zrm_operation op, const zrm_array *marker, const zrm_array *mask,
                                    const zrm_array *dst, const zrm_array_mask *footprint,
                                    const zrm_array_options *options) {
    /* Counts the call but leaves zrm_shim_threads as the previous call set it;
       zrm_binary_fill_holes does the same. */
    ++zrm_shim_calls;
    if (forced_status()) return forced_status();
    return REAL(zrm_reconstruct)(op, marker, mask, dst, footprint, options);
}

SHIM_API void zrm_binary_options_init(zrm_binary_options *options) { REAL(zrm_binary_options_init)(options); }

SHIM_API zrm_status zrm_binary_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                     const zrm_array_mask *structure, const zrm_binary_options *options) {
    ++zrm_shim_calls;
    zrm_shim_threads = options ? options->threads : ZRM_THREADS_AUTO;
    if (forced_status()) return forced_status();
    return REAL(zrm_binary_array)(op, src, dst, structure, options);
}

SHIM_API zrm_status zrm_binary_fill_holes(const zrm_array *src, const zrm_array *dst, const zrm_array_mask *structure,
                                          const zrm_array_options *options) {
    ++zrm_shim_calls;
    if (forced_status()) return forced_status();
    return REAL(zrm_binary_fill_holes)(src, dst, structure, options);
}
