// SPDX-License-Identifier: BSD-3-Clause
// Benchmark: the real32 entry points' small masks against OpenCV in interleaved rounds, with the
// platform operation and the clean-up pass after it timed apart; optionally against another build
// of the entry points (any type), to show a change's speed old against new in the same run.
#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <limits>
#include <type_traits>
#include <vector>

#include "engine/engine.hpp"
#include "entry_points.hpp"
#include "bench_images.hpp"
#include "grid_masks.hpp"
#include "opencv_morphology.hpp"
#include "zripp.h"

namespace {

using namespace zrmorphop_opencv;
using zrmorph_bench::bench_mask;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The median and the quartiles of one contender's rounds.
struct spread {
    double median, low, high;
};
spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() / 4], v[(3 * v.size()) / 4]};
}

template <typename T> std::vector<T> source_image(uint64_t count) { return zrmorph_bench::random_image<T>(count, uint32_t(count)); }

// An entry point of the same type and operation from another build, loaded from its own file.
template <typename T> using entry_fn = void (*)(const T *, const double *, const uint8_t *, const double *, T *);
template <typename T> entry_fn<T> other_entry_point(void *library, operation op) {
    const std::string name = std::string(op == operation::dilate ? "dilate_" : "erode_") +
                             zrtest::entry_points<T>::type_name + "_ipp";
    return library == nullptr ? nullptr : reinterpret_cast<entry_fn<T>>(dlsym(library, name.c_str()));
}

// The platform stages as the entry point runs them, without its pass: mask reflected for
// dilation, the finite extreme as the border, the spec prepared on every call.
void platform_operation(operation op, const float *src, float *dst, int side, const bench_mask &mask) {
    std::vector<uint8_t> cells(mask.cells);
    if (op == operation::dilate) std::reverse(cells.begin(), cells.end());
    const zripp_size roi{side, side}, extent{mask.width, mask.height};
    int spec_size = 0, buffer_size = 0;
    ippiMorphologyBorderGetSize_32f_C1R(roi, extent, &spec_size, &buffer_size);
    uint8_t *spec_bytes = ippsMalloc_8u(spec_size), *buffer = ippsMalloc_8u(buffer_size);
    auto *spec = reinterpret_cast<zripp_morph_spec *>(spec_bytes);
    ippiMorphologyBorderInit_32f_C1R(roi, cells.data(), extent, spec, buffer);
    const int step = side * int(sizeof(float));
    if (op == operation::dilate)
        ippiDilateBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, -FLT_MAX, spec, buffer);
    else
        ippiErodeBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, FLT_MAX, spec, buffer);
    ippsFree(buffer);
    ippsFree(spec_bytes);
}

// Contenders of one case; each round runs them all, each first in turn, `reps` calls apiece.
enum contender { entry, opencv, other_build, operation_part, pass_part, rising_pass_part, contender_count };
const char *const contender_names[] = {"entry", "opencv", "old entry", "operation", "pass", "rising pass"};

// The pass in rising order from the start, segment after segment: the order it had before it read
// the rows stored last first.
void rising_pass(float *values, uint64_t count) {
    constexpr uint64_t segment = uint64_t(1) << 16;
    for (uint64_t start = 0; start < count; start += segment)
        zrengine::restore_infinities(values + start, std::min(segment, count - start));
}

// The operation then a pass over its result, timed apart, over `reps` calls.
template <class Pass>
void time_operation_and_pass(operation op, const float *src, float *dst, int side, const bench_mask &mask, int reps,
                             Pass pass, std::vector<double> &operation_times, std::vector<double> &pass_times) {
    double operation_ms = 0, pass_ms = 0;
    for (int r = 0; r < reps; ++r) {
        auto start = clock_type::now();
        platform_operation(op, src, dst, side, mask);
        operation_ms += ms_since(start);
        start = clock_type::now();
        pass(dst);
        pass_ms += ms_since(start);
    }
    operation_times.push_back(operation_ms / reps);
    pass_times.push_back(pass_ms / reps);
}

template <typename T>
void run_case(int side, const bench_mask &mask, operation op, int rounds, void *old_library) {
    const uint64_t count = uint64_t(side) * uint64_t(side);
    const std::vector<T> src = source_image<T>(count);
    std::vector<T> dst(count), expected(count);
    const double image_size[2] = {double(side), double(side)};
    const double mask_size[2] = {double(mask.width), double(mask.height)};
    const entry_fn<T> ours = zrtest::entry_point<T>(op), old = other_entry_point<T>(old_library, op);
    const cv_kernel kernel = equivalent_kernel(op, mask.cells.data(), mask.width, mask.height);

    opencv_equivalent(op, src.data(), side, side, mask.cells.data(), mask.width, mask.height, expected.data());
    ours(src.data(), image_size, mask.cells.data(), mask_size, dst.data());
    if (std::memcmp(dst.data(), expected.data(), count * sizeof(T)) != 0) {
        std::printf("%s %s %d: differs from OpenCV\n", mask.name.c_str(), zrtest::operation_name(op), side);
        return;
    }
    const int reps = std::max(1, int((uint64_t(1) << 22) / count));
    std::vector<std::vector<double>> times(contender_count);
    auto timed = [&](auto call) {
        const auto start = clock_type::now();
        for (int r = 0; r < reps; ++r) call();
        return ms_since(start) / reps;
    };
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 4; ++k) switch ((k + round) % 4) {
            case 0:
                times[entry].push_back(timed([&] { ours(src.data(), image_size, mask.cells.data(), mask_size, dst.data()); }));
                break;
            case 1:
                times[opencv].push_back(timed([&] { run_opencv(op, src.data(), side, side, kernel, dst.data()); }));
                break;
            case 2:
                if (old != nullptr)
                    times[other_build].push_back(
                        timed([&] { old(src.data(), image_size, mask.cells.data(), mask_size, dst.data()); }));
                break;
            case 3:
                if constexpr (std::is_same_v<T, float>) {
                    std::vector<double> operation_again;
                    time_operation_and_pass(
                        op, src.data(), dst.data(), side, mask, reps,
                        [&](float *values) { zrengine::restore_infinities(values, count); }, times[operation_part],
                        times[pass_part]);
                    time_operation_and_pass(
                        op, src.data(), dst.data(), side, mask, reps,
                        [&](float *values) { rising_pass(values, count); }, operation_again,
                        times[rising_pass_part]);
                }
                break;
            }
    std::printf("%-6s %5d %-10s %-6s", zrtest::entry_points<T>::type_name, side, mask.name.c_str(),
                zrtest::operation_name(op));
    for (int c = 0; c < contender_count; ++c) {
        if (times[c].empty()) continue;
        const spread s = spread_of(times[c]);
        std::printf("  %s %.4g [%.4g, %.4g]", contender_names[c], s.median, s.low, s.high);
    }
    const double ours_ms = spread_of(times[entry]).median, opencv_ms = spread_of(times[opencv]).median;
    std::printf("  opencv/entry %.2f", opencv_ms / ours_ms);
    if (!times[other_build].empty()) std::printf("  old/new %.2f", spread_of(times[other_build]).median / ours_ms);
    if (!times[pass_part].empty()) {
        const double pass_ms = spread_of(times[pass_part]).median, op_ms = spread_of(times[operation_part]).median;
        std::printf("  pass share %.0f %%  pass %.1f GB/s  rising/pass %.2f  opencv/operation %.2f",
                    100 * pass_ms / (op_ms + pass_ms), double(count * sizeof(float)) / pass_ms / 1e6,
                    spread_of(times[rising_pass_part]).median / pass_ms, opencv_ms / op_ms);
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::vector<int> sides_of(const char *text) {
    std::vector<int> sides;
    for (const char *p = text; *p != '\0';) {
        char *end = nullptr;
        sides.push_back(int(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') break;
    }
    return sides;
}

}  // namespace

// Arguments: sides (comma-separated, default 256,2048,8192), rounds (default 9), the element type
// (real32 by default; uint8, int16 or uint16 time the entry points alone), and the file of
// another build's libzrmorphop_ipp to time beside ours.
int main(int argc, char **argv) {
    cv::setNumThreads(1);
    const std::vector<int> sides = sides_of(argc > 1 ? argv[1] : "256,2048,8192");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string type = argc > 3 ? argv[3] : "real32";
    void *old_library = argc > 4 ? dlopen(argv[4], RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (argc > 4 && old_library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[4], dlerror());
        return 1;
    }
    using namespace zrmorph_bench;
    const std::vector<bench_mask> masks = {square(2), square(3), square(5), square(7), disk(1), disk(2), checker(15)};
    std::printf("target %s, rounds %d, one thread; times in ms, median [quartiles]\n", zrengine::active_target(), rounds);
    for (const int side : sides)
        for (const bench_mask &mask : masks)
            for (const operation op : {operation::dilate, operation::erode}) {
                if (type == "uint8") run_case<uint8_t>(side, mask, op, rounds, old_library);
                else if (type == "int16") run_case<int16_t>(side, mask, op, rounds, old_library);
                else if (type == "uint16") run_case<uint16_t>(side, mask, op, rounds, old_library);
                else run_case<float>(side, mask, op, rounds, old_library);
            }
    return 0;
}
