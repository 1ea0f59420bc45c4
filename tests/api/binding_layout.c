/* SPDX-License-Identifier: BSD-3-Clause */
/* Prints what a binding of zrmorph.h must match, as a C compiler lays it out: each structure's size, each
 * field's offset and size, and the enumerated values, one a line ("struct NAME SIZE", "field NAME FIELD
 * OFFSET SIZE", "value NAME VALUE"). */
#include <stddef.h>
#include <stdio.h>
#include <zrmorph.h>

/* The # operator turns the argument into text without expanding it, so the printed name is the one
   written in the call. */
#define STRUCT(type) printf("struct %s %zu\n", #type, sizeof(type))
/* The null pointer is never followed: sizeof takes only the type of its operand. For an array
   field such as extent or stride, the size printed is that of the whole array, not of one element. */
#define FIELD(type, field) \
    printf("field %s %s %zu %zu\n", #type, #field, offsetof(type, field), sizeof(((type *)0)->field))
/* The cast gives %d the int it expects, whatever integer type the constant has. As # does not
   expand its argument, a constant defined as a macro would still print under its name. */
#define VALUE(name) printf("value %s %d\n", #name, (int)(name))

/* The lists are kept by hand. A field added to the header gets no line of its own until it is
   named here, and may show only as a larger struct size. A field that is renamed or removed stops
   this program from compiling. */
int main(void) {
    STRUCT(zrm_image);
    FIELD(zrm_image, data);
    FIELD(zrm_image, width);
    FIELD(zrm_image, height);
    FIELD(zrm_image, step);
    FIELD(zrm_image, type);

    STRUCT(zrm_mask);
    FIELD(zrm_mask, data);
    FIELD(zrm_mask, width);
    FIELD(zrm_mask, height);

    STRUCT(zrm_options);
    FIELD(zrm_options, border);
    FIELD(zrm_options, border_value);
    FIELD(zrm_options, explicit_anchor);
    FIELD(zrm_options, anchor_x);
    FIELD(zrm_options, anchor_y);
    FIELD(zrm_options, threads);
    FIELD(zrm_options, arithmetic);
    FIELD(zrm_options, progress);
    FIELD(zrm_options, progress_user);

    STRUCT(zrm_array);
    FIELD(zrm_array, data);
    FIELD(zrm_array, type);
    FIELD(zrm_array, rank);
    FIELD(zrm_array, extent);
    FIELD(zrm_array, stride);

    STRUCT(zrm_array_mask);
    FIELD(zrm_array_mask, cells);
    FIELD(zrm_array_mask, kind);
    FIELD(zrm_array_mask, rank);
    FIELD(zrm_array_mask, extent);

    STRUCT(zrm_array_options);
    /* Each field line repeats its struct's name, so fields shared with zrm_options, such as border
       and threads, remain distinct in the output. */
    FIELD(zrm_array_options, border);
    FIELD(zrm_array_options, border_value);
    FIELD(zrm_array_options, explicit_anchor);
    FIELD(zrm_array_options, anchor);
    FIELD(zrm_array_options, threads);
    FIELD(zrm_array_options, arithmetic);
    FIELD(zrm_array_options, nan_policy);
    FIELD(zrm_array_options, progress);
    FIELD(zrm_array_options, progress_user);
    STRUCT(zrm_binary_options);
    FIELD(zrm_binary_options, border_value);
    FIELD(zrm_binary_options, explicit_anchor);
    FIELD(zrm_binary_options, anchor);
    FIELD(zrm_binary_options, iterations);
    FIELD(zrm_binary_options, step_mask);
    FIELD(zrm_binary_options, threads);

    /* Values print as the header defines them, so a renumbered constant changes its line while the
       name stays the same. */
    VALUE(ZRM_OK);
    VALUE(ZRM_OUT_OF_MEMORY);
    VALUE(ZRM_UINT8);
    VALUE(ZRM_INT16);
    VALUE(ZRM_UINT16);
    VALUE(ZRM_FLOAT32);
    VALUE(ZRM_INT32);
    VALUE(ZRM_INT64);
    VALUE(ZRM_FLOAT64);
    VALUE(ZRM_INT8);
    VALUE(ZRM_UINT32);
    VALUE(ZRM_UINT64);
    VALUE(ZRM_DILATE);
    VALUE(ZRM_ERODE);
    VALUE(ZRM_OPEN);
    VALUE(ZRM_CLOSE);
    VALUE(ZRM_GRADIENT);
    VALUE(ZRM_TOPHAT);
    VALUE(ZRM_BLACKHAT);
    VALUE(ZRM_BORDER_IGNORE);
    VALUE(ZRM_BORDER_CONSTANT);
    VALUE(ZRM_BORDER_NEAREST);
    VALUE(ZRM_BORDER_REFLECT);
    VALUE(ZRM_BORDER_MIRROR);
    VALUE(ZRM_BORDER_WRAP);
    VALUE(ZRM_WRAP);
    VALUE(ZRM_THREADS_AUTO);
    VALUE(ZRM_MAX_RANK);
    VALUE(ZRM_MASK_CELLS);
    VALUE(ZRM_MASK_BOX);
    VALUE(ZRM_NAN_PROPAGATE);
    VALUE(ZRM_NAN_OMIT);
    return 0;
}
