/* SPDX-License-Identifier: BSD-3-Clause */
/* A minimal C program built against the installed zrmorphop: dilates and erodes a small image by an
 * asymmetric mask and checks both results against the documented formulas. */
#include <stdio.h>
#include <zrmorphop.h>

enum { W = 7, H = 5, MW = 2, MH = 3 };

static int inside(int i, int j) { return i >= 0 && i < W && j >= 0 && j < H; }

int main(void) {
    uint8_t src[W * H], dilated[W * H], eroded[W * H];
    /* Mask cells (p, q) at p + q * MW; on-cells (0,0), (1,1) and (1,2). */
    const uint8_t mask[MW * MH] = {1, 0, 0, 1, 0, 1};
    const double image_size[2] = {W, H}, mask_size[2] = {MW, MH};
    const int cx = (MW - 1) / 2, cy = (MH - 1) / 2;
    int failures = 0;

    for (int k = 0; k < W * H; ++k) src[k] = (uint8_t)((k * 37 + 11) % 251);
    dilate_uint8_ipp(src, image_size, mask, mask_size, dilated);
    erode_uint8_ipp(src, image_size, mask, mask_size, eroded);

    for (int j = 0; j < H; ++j) {
        for (int i = 0; i < W; ++i) {
            int max = 0, min = 255;
            for (int q = 0; q < MH; ++q) {
                for (int p = 0; p < MW; ++p) {
                    if (!mask[p + q * MW]) continue;
                    if (inside(i - p + cx, j - q + cy) && src[(i - p + cx) + (j - q + cy) * W] > max)
                        max = src[(i - p + cx) + (j - q + cy) * W];
                    if (inside(i + p - cx, j + q - cy) && src[(i + p - cx) + (j + q - cy) * W] < min)
                        min = src[(i + p - cx) + (j + q - cy) * W];
                }
            }
            if (dilated[i + j * W] != max || eroded[i + j * W] != min) {
                printf("mismatch at (%d, %d): dilate %d (want %d), erode %d (want %d)\n", i, j,
                       dilated[i + j * W], max, eroded[i + j * W], min);
                ++failures;
            }
        }
    }
    printf("first line dilated:");
    for (int i = 0; i < W; ++i) printf(" %d", dilated[i]);
    printf("\n%s\n", failures ? "zrmorphop consumer: FAILED" : "zrmorphop consumer: ok");
    return failures ? 1 : 0;
}
