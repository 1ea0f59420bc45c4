/* SPDX-License-Identifier: BSD-3-Clause */
/* A C program built against the installed libzrmorph: a gradient with a wrapped border, checked
 * against the header's definitions, and a refused call. */
#include <stdio.h>
#include <zrmorph.h>

/* Runs one gradient over a small image, recomputes each pixel as maximum minus minimum over a
   plus-shaped neighbourhood and counts the mismatches, then makes a call that must be refused. The
   exit code is 0 only if both parts pass. */
enum { W = 6, H = 4 };

int main(void) {
    uint8_t src[H][W], dst[H][W];
    const uint8_t cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const zrm_mask mask = {cross, 3, 3};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src[y][x] = (uint8_t)((x * 37 + y * 11) % 251);
    zrm_image s = {src, W, H, W, ZRM_UINT8}, d = {dst, W, H, W, ZRM_UINT8};
    zrm_options o;
    zrm_options_init(&o);
    o.border = ZRM_BORDER_WRAP;
    if (zrm_morph(ZRM_GRADIENT, &s, &d, &mask, &o) != ZRM_OK) return 1;
    int failures = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int hi = 0, lo = 255;
            const int dx[5] = {0, -1, 0, 1, 0}, dy[5] = {-1, 0, 0, 0, 1};
            for (int k = 0; k < 5; ++k) {
                /* Adding W or H first keeps the remainder from going negative: x = 0 with dx = -1
                   gives (0 - 1 + 6) % 6 = 5, the last column. */
                const int v = src[(y + dy[k] + H) % H][(x + dx[k] + W) % W];
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
            }
            failures += dst[y][x] != hi - lo;
        }
    /* A step of 1 byte cannot hold a line of 6 pixels. */
    d.step = 1;
    if (zrm_morph(ZRM_DILATE, &s, &d, &mask, &o) != ZRM_INVALID_ARGUMENT) ++failures;
    printf("zrmorph C consumer: %s (version %s)\n", failures ? "FAILED" : "ok", zrm_version());
    return failures != 0;
}
