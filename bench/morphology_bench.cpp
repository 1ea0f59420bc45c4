// SPDX-License-Identifier: BSD-3-Clause
// Benchmark: each entry point against OpenCV's erode/dilate and a memcpy of the image, per type, operation and mask;
// then uint8 dilation by disks of every radius from 1 to 63, ours and OpenCV's.
#include "bench_context.hpp"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <cfloat>

#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>

#include "engine/engine.hpp"
#include "entry_points.hpp"
#include "bench_images.hpp"
#include "grid_masks.hpp"
#include "opencv_morphology.hpp"
#include "zripp.h"

namespace {

using namespace zrmorphop_opencv;

constexpr int image_side = 2048;

using zrmorph_bench::bench_mask;
using zrmorph_bench::disk;

template <typename T> const std::vector<T> &source_image() {
    static const std::vector<T> image =
        zrmorph_bench::random_image<T>(uint64_t(image_side) * uint64_t(image_side), uint32_t(2048 + cv_depth<T>()));
    return image;
}

template <typename T> std::string show_value(T value) {
    std::ostringstream out;
    out.precision(9);
    out << +value;
    return out.str();
}

// Runs ours and OpenCV once and compares bit for bit: empty when equal, else what differs.
template <typename T> std::string compare_with_opencv(morph_op op, const bench_mask &mask) {
    const auto &src = source_image<T>();
    std::vector<T> ours(src.size()), expected(src.size());
    run_ours(op, src.data(), image_side, image_side, mask.cells.data(), mask.width, mask.height, ours.data());
    opencv_equivalent(op, src.data(), image_side, image_side, mask.cells.data(), mask.width, mask.height,
                      expected.data());
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < src.size(); ++k)
        if (std::memcmp(&ours[k], &expected[k], sizeof(T)) != 0 && differing++ == 0) first = k;
    if (differing == 0) return {};
    std::ostringstream out;
    out << "differs from OpenCV at " << differing << " pixels, first (" << first % image_side << ", "
        << first / image_side << "): ours " << show_value(ours[first]) << ", OpenCV " << show_value(expected[first]);
    return out.str();
}

// The comparison runs once per case, whichever of its benchmarks comes first.
template <typename T> const std::string &verdict(morph_op op, const bench_mask &mask) {
    static std::map<std::string, std::string> verdicts;
    const std::string key = std::string(op_name(op)) + "/" + mask.name;
    auto found = verdicts.find(key);
    if (found == verdicts.end()) found = verdicts.emplace(key, compare_with_opencv<T>(op, mask)).first;
    return found->second;
}

template <typename T> void bench_ours(benchmark::State &state, morph_op op, const bench_mask &mask) {
    if (const std::string &problem = verdict<T>(op, mask); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const auto &src = source_image<T>();
    std::vector<T> dst(src.size());
    for (auto _ : state) {
        run_ours(op, src.data(), image_side, image_side, mask.cells.data(), mask.width, mask.height, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size() * sizeof(T));
}

template <typename T> void bench_opencv(benchmark::State &state, morph_op op, const bench_mask &mask) {
    if (const std::string &problem = verdict<T>(op, mask); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const auto &src = source_image<T>();
    std::vector<T> dst(src.size());
    const cv_kernel kernel = equivalent_kernel(op, mask.cells.data(), mask.width, mask.height);
    for (auto _ : state) {
        run_opencv(op, src.data(), image_side, image_side, kernel, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size() * sizeof(T));
}

// real32 only: the platform library's operation alone, as the entry point drives it (mask
// reflected for dilation, border the largest finite magnitude) but without the clean-up pass
// that the entry points run after it; its zripp_morph_spec is prepared once, outside the loop.
struct platform_real32 {
    zripp_morph_spec *spec = nullptr;
    uint8_t *buffer = nullptr;
    float border = 0;

    platform_real32(morph_op op, const bench_mask &mask) {
        std::vector<uint8_t> cells(mask.cells);
        if (op == morph_op::dilate) std::reverse(cells.begin(), cells.end());
        const zripp_size roi{image_side, image_side}, extent{mask.width, mask.height};
        int spec_size = 0, buffer_size = 0;
        ippiMorphologyBorderGetSize_32f_C1R(roi, extent, &spec_size, &buffer_size);
        spec = reinterpret_cast<zripp_morph_spec *>(ippsMalloc_8u(spec_size));
        buffer = ippsMalloc_8u(buffer_size);
        ippiMorphologyBorderInit_32f_C1R(roi, cells.data(), extent, spec, buffer);
        border = op == morph_op::dilate ? -FLT_MAX : FLT_MAX;
    }
    ~platform_real32() {
        ippsFree(buffer);
        ippsFree(reinterpret_cast<uint8_t *>(spec));
    }
    zripp_status run(morph_op op, const float *src, float *dst) const {
        const zripp_size roi{image_side, image_side};
        const int step = image_side * int(sizeof(float));
        return op == morph_op::dilate
                   ? ippiDilateBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, border, spec, buffer)
                   : ippiErodeBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, border, spec, buffer);
    }
};

void bench_platform(benchmark::State &state, morph_op op, const bench_mask &mask) {
    const auto &src = source_image<float>();
    std::vector<float> dst(src.size()), ours(src.size());
    const platform_real32 platform(op, mask);
    // The source holds no +-largest magnitude and every pixel sees one inside it, so the
    // clean-up pass changes nothing and the platform's result must equal the entry point's.
    run_ours(op, src.data(), image_side, image_side, mask.cells.data(), mask.width, mask.height, ours.data());
    if (platform.run(op, src.data(), dst.data()) != zripp_ok ||
        std::memcmp(dst.data(), ours.data(), src.size() * sizeof(float)) != 0) {
        state.SkipWithError("the platform operation differs from the entry point");
        return;
    }
    for (auto _ : state) {
        platform.run(op, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size() * sizeof(float));
}

// The floor: reading and writing the image once.
template <typename T> void bench_memcpy(benchmark::State &state) {
    const auto &src = source_image<T>();
    std::vector<T> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(T));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size() * sizeof(T));
}

// Names are type/operation/mask/contender; the contenders of a case run one after the other,
// so that a change in the machine's load hits them all alike.
template <typename T> void register_type(const std::vector<bench_mask> &masks) {
    for (morph_op op : {morph_op::dilate, morph_op::erode})
        for (const bench_mask &mask : masks) {
            const std::string base = std::string(element_type<T>::name) + "/" + op_name(op) + "/" + mask.name + "/";
            benchmark::RegisterBenchmark((base + "ours").c_str(), bench_ours<T>, op, mask)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "opencv").c_str(), bench_opencv<T>, op, mask)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "memcpy").c_str(), bench_memcpy<T>)->Unit(benchmark::kMillisecond);
            if constexpr (std::is_same_v<T, float>)
                benchmark::RegisterBenchmark((base + "platform").c_str(), bench_platform, op, mask)
                    ->Unit(benchmark::kMillisecond);
        }
}

// The cost against the disk's radius: dilation by every disk from radius 1 to 63, ours and
// OpenCV's, named sweep/type/dilate/diskR/contender.
template <typename T> void register_disk_sweep() {
    for (int radius = 1; radius <= 63; ++radius) {
        const bench_mask mask = disk(radius);
        const std::string base = std::string("sweep/") + element_type<T>::name + "/dilate/" + mask.name + "/";
        benchmark::RegisterBenchmark((base + "ours").c_str(), bench_ours<T>, morph_op::dilate, mask)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "opencv").c_str(), bench_opencv<T>, morph_op::dilate, mask)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    cv::setNumThreads(1);
    const auto masks = zrmorph_bench::standard_grid();
    register_type<uint8_t>(masks);
    register_type<int16_t>(masks);
    register_type<uint16_t>(masks);
    register_type<float>(masks);
    register_disk_sweep<uint8_t>();

    benchmark::AddCustomContext("image", std::to_string(image_side) + "x" + std::to_string(image_side));
    add_build_context();
    // The target the engine runs: the CPU's widest, or the one ZRENGINE_FORCE_TARGET forces.
    benchmark::AddCustomContext("zripp_target", zrengine::active_target());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
