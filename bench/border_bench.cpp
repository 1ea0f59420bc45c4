// SPDX-License-Identifier: BSD-3-Clause
// Border modes against `ignore` through the C API: per type and mask, every mode timed in
// each round one after the other (one thread, 2048 x 2048 dilation), medians of the rounds, so
// that the machine's load moves all modes of a case alike.
//
//   zrmorph_border_bench [--rounds N] [--side S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zrmorph.h"

namespace {

struct mask_case {
    std::string name;
    int side;
    std::vector<uint8_t> cells;
};

mask_case square(int side) { return {"square" + std::to_string(side), side, std::vector<uint8_t>(size_t(side) * side, 1)}; }

mask_case disk(int r) {
    const int side = 2 * r + 1;
    mask_case m{"disk" + std::to_string(r), side, std::vector<uint8_t>(size_t(side) * side, 0)};
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) m.cells[size_t(y + r) * side + x + r] = x * x + y * y <= r * r;
    return m;
}

const struct {
    zrm_border border;
    const char *name;
} modes[] = {{ZRM_BORDER_IGNORE, "ignore"},   {ZRM_BORDER_CONSTANT, "constant"}, {ZRM_BORDER_NEAREST, "nearest"},
             {ZRM_BORDER_REFLECT, "reflect"}, {ZRM_BORDER_MIRROR, "mirror"},     {ZRM_BORDER_WRAP, "wrap"}};
constexpr int mode_count = int(sizeof modes / sizeof modes[0]);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One line per mask: ignore's time, then each mode's time over it.
template <class T>
void compare_modes(zrm_type type, const char *type_name, const mask_case &m, int64_t side, int rounds) {
    std::vector<T> src(size_t(side * side)), dst(src.size());
    std::mt19937 rng(7);
    for (T &v : src) v = T(int(rng() % 2000) - 1000);
    const zrm_image s{src.data(), side, side, side * int64_t(sizeof(T)), type};
    const zrm_image d{dst.data(), side, side, side * int64_t(sizeof(T)), type};
    const zrm_mask mask{m.cells.data(), m.side, m.side};
    std::vector<double> times[mode_count];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < mode_count; ++k) {
            zrm_options o;
            zrm_options_init(&o);
            o.threads = 1;
            o.border = modes[k].border;
            const auto start = std::chrono::steady_clock::now();
            if (zrm_morph(ZRM_DILATE, &s, &d, &mask, &o) != ZRM_OK) {
                std::printf("%s %s %s: refused\n", type_name, m.name.c_str(), modes[k].name);
                return;
            }
            times[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    const double ignore = median(times[0]);
    std::printf("%-7s %-9s %8.3f", type_name, m.name.c_str(), ignore);
    for (int k = 1; k < mode_count; ++k) std::printf(" %9.2f", median(times[k]) / ignore);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 21;
    int64_t side = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--side") == 0) side = std::atoll(argv[i + 1]);
    }
    std::printf("%-7s %-9s %8s", "type", "mask", "ignore ms");
    for (int k = 1; k < mode_count; ++k) std::printf(" %9s", modes[k].name);
    std::printf("   (mode time / ignore time, medians of %d interleaved rounds)\n", rounds);
    // Squares 3 and 7 take the columns path, 15 and 31 the separable one, disk 7 the runs one.
    for (const mask_case &m : {square(3), square(7), square(15), square(31), disk(7)}) {
        compare_modes<uint8_t>(ZRM_UINT8, "uint8", m, side, rounds);
        compare_modes<float>(ZRM_FLOAT32, "real32", m, side, rounds);
    }
    return 0;
}
