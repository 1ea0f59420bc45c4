// SPDX-License-Identifier: BSD-3-Clause
// Benchmark of the C API: one thread against the entry points on the standard grid
// (2048 x 2048); threads 1, 2, 4, 8 and all on 8192 x 8192 against a banded memcpy on as many
// threads; every core against OpenCV with its default threads on the standard grid at 4096 and
// 8192; the wider types; int8 against uint8; uint32 and uint64 against int32 and int64; the engine's
// NaN policies; and the image size where threads start to pay.
// Names: section/.../contender; scripts/api_bench_table.py turns them into bench/results.md.
#include "bench_context.hpp"
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/engine.hpp"
#include "grid_masks.hpp"
#include "opencv_morphology.hpp"
#include "zrmorph.h"
#include "zrmorphop.h"

namespace {

using zrmorph_bench::bench_mask;
using zrmorph_bench::disk;
using zrmorph_bench::square;

// The standard grid less the masks the entry points' benchmark adds (square 5, disk 2, the
// checkerboard and the 63 x 63 random masks).
std::vector<bench_mask> grid_masks() {
    std::vector<bench_mask> masks;
    for (bench_mask &m : zrmorph_bench::standard_grid())
        if (m.name != "square5" && m.name != "disk2" && m.name != "checker15" && m.name.rfind("random63", 0) != 0)
            masks.push_back(std::move(m));
    return masks;
}

template <class T> struct type_info;
template <> struct type_info<uint8_t> { static constexpr zrm_type id = ZRM_UINT8; static constexpr const char *name = "uint8"; };
template <> struct type_info<int16_t> { static constexpr zrm_type id = ZRM_INT16; static constexpr const char *name = "int16"; };
template <> struct type_info<uint16_t> { static constexpr zrm_type id = ZRM_UINT16; static constexpr const char *name = "uint16"; };
template <> struct type_info<float> { static constexpr zrm_type id = ZRM_FLOAT32; static constexpr const char *name = "real32"; };
template <> struct type_info<int32_t> { static constexpr zrm_type id = ZRM_INT32; static constexpr const char *name = "int32"; };
template <> struct type_info<int64_t> { static constexpr zrm_type id = ZRM_INT64; static constexpr const char *name = "int64"; };
template <> struct type_info<double> { static constexpr zrm_type id = ZRM_FLOAT64; static constexpr const char *name = "float64"; };
template <> struct type_info<int8_t> { static constexpr zrm_type id = ZRM_INT8; static constexpr const char *name = "int8"; };
template <> struct type_info<uint32_t> { static constexpr zrm_type id = ZRM_UINT32; static constexpr const char *name = "uint32"; };
template <> struct type_info<uint64_t> { static constexpr zrm_type id = ZRM_UINT64; static constexpr const char *name = "uint64"; };

void entry(bool dilate, const uint8_t *s, const double *i, const uint8_t *m, const double *ms, uint8_t *d) { (dilate ? dilate_uint8_ipp : erode_uint8_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const int16_t *s, const double *i, const uint8_t *m, const double *ms, int16_t *d) { (dilate ? dilate_int16_ipp : erode_int16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const uint16_t *s, const double *i, const uint8_t *m, const double *ms, uint16_t *d) { (dilate ? dilate_uint16_ipp : erode_uint16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const float *s, const double *i, const uint8_t *m, const double *ms, float *d) { (dilate ? dilate_real32_ipp : erode_real32_ipp)(s, i, m, ms, d); }

// One source image per type and side for the whole run, and the destination the contenders of
// a case write in turn (already faulted in, as in a program that filters many images).
template <class T>
const std::vector<T> &source(int64_t side) {
    static std::vector<std::pair<int64_t, std::vector<T>>> made;
    for (const auto &m : made)
        if (m.first == side) return m.second;
    std::vector<T> img(size_t(side * side));
    std::mt19937 rng(7);
    for (T &v : img) v = std::is_floating_point_v<T> ? T(int(rng() % 2000) - 1000) : T(rng());
    made.emplace_back(side, std::move(img));
    return made.back().second;
}
template <class T>
std::vector<T> &destination(int64_t side) {
    static std::vector<T> dst;
    dst.resize(size_t(side * side));
    return dst;
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : int(std::thread::hardware_concurrency());
}

zrm_image view_of(const void *data, int64_t side, zrm_type t, int64_t elem) { return zrm_image{const_cast<void *>(data), side, side, side * elem, t}; }

// The one-shot call (planning included, as the entry points plan on every call), or a plan made
// once and run on every iteration.
template <class T>
void bench_api(benchmark::State &state, bool dilate, const bench_mask &m, int64_t side, int threads, bool planned) {
    const std::vector<T> &src = source<T>(side);
    std::vector<T> &dst = destination<T>(side);
    const zrm_image s = view_of(src.data(), side, type_info<T>::id, sizeof(T)), d = view_of(dst.data(), side, type_info<T>::id, sizeof(T));
    const zrm_mask zm{m.cells.data(), m.width, m.height};
    zrm_options o;
    zrm_options_init(&o);
    o.threads = threads;
    const zrm_operation op = dilate ? ZRM_DILATE : ZRM_ERODE;
    zrm_plan *plan = nullptr;
    if (planned && zrm_plan_create(&plan, type_info<T>::id, side, side, &zm, &o) != ZRM_OK) state.SkipWithError("refused");
    for (auto _ : state) {
        if ((planned ? zrm_plan_run(plan, op, &s, &d) : zrm_morph(op, &s, &d, &zm, &o)) != ZRM_OK) state.SkipWithError("refused");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    zrm_plan_destroy(plan);
}

// Two calls timed in pairs: every iteration makes both, each first in turn, so that a change in
// the machine's load falls on both alike. The counters hold each one's mean time per call, under
// the names given, and the ratio of the first's to the second's.
template <class First, class Second>
void time_pair(benchmark::State &state, First first, Second second, const char *first_name, const char *second_name) {
    double seconds[2] = {0, 0};
    bool first_first = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool is_first = (k == 0) == first_first;
            const auto began = std::chrono::steady_clock::now();
            if (!(is_first ? first() : second())) state.SkipWithError("refused");
            benchmark::ClobberMemory();
            seconds[is_first ? 0 : 1] += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        }
        first_first = !first_first;
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters[first_name] = seconds[0] / n;
    state.counters[second_name] = seconds[1] / n;
    state.counters["ratio"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}

// The one-shot call on one thread of the standard grid's image of T, as a function that says
// whether the call succeeded.
template <class T>
auto one_thread_call(bool dilate, const bench_mask &m) {
    const int64_t side = 2048;
    const std::vector<T> &src = source<T>(side);
    std::vector<T> &dst = destination<T>(side);
    const zrm_image s = view_of(src.data(), side, type_info<T>::id, sizeof(T)), d = view_of(dst.data(), side, type_info<T>::id, sizeof(T));
    zrm_options o;
    zrm_options_init(&o);
    o.threads = 1;
    return [s, d, o, dilate, zm = zrm_mask{m.cells.data(), m.width, m.height}, out = dst.data()] {
        const bool ok = zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &s, &d, &zm, &o) == ZRM_OK;
        benchmark::DoNotOptimize(out);
        return ok;
    };
}

// One thread against the entry point, paired; the ratio is the API's time over the entry point's.
template <class T>
void bench_pair(benchmark::State &state, bool dilate, const bench_mask &m) {
    const int64_t side = 2048;
    const std::vector<T> &src = source<T>(side);
    std::vector<T> &dst = destination<T>(side);
    const double is[2] = {double(side), double(side)}, ms[2] = {double(m.width), double(m.height)};
    const auto entry_call = [&] {
        entry(dilate, src.data(), is, m.cells.data(), ms, dst.data());
        benchmark::DoNotOptimize(dst.data());
        return true;
    };
    time_pair(state, one_thread_call<T>(dilate, m), entry_call, "api_s", "entry_s");
}

// int8 against uint8 through the API, paired, on the same bytes; the ratio is int8's time over uint8's.
void bench_int8(benchmark::State &state, bool dilate, const bench_mask &m) {
    time_pair(state, one_thread_call<int8_t>(dilate, m), one_thread_call<uint8_t>(dilate, m), "int8_s", "uint8_s");
}

// An unsigned type against the signed one of its width through the API, paired; the ratio is the
// unsigned type's time over the signed one's.
template <class U>
void bench_unsigned(benchmark::State &state, bool dilate, const bench_mask &m) {
    using S = std::make_signed_t<U>;
    time_pair(state, one_thread_call<U>(dilate, m), one_thread_call<S>(dilate, m), "unsigned_s", "signed_s");
}

// The engine's NaN policies on one thread, paired, through its own interface (a plan made once
// per policy and run over the whole image, the identity as border): omit's time over propagate's.
// real32 of the standard grid with a NaN in about every 64 pixels.
void bench_nan_policy(benchmark::State &state, bool dilate, const bench_mask &m) {
    const int side = 2048;
    static std::vector<float> src = [] {
        std::vector<float> image = source<float>(side);
        for (size_t i = 0; i < image.size(); i += 61) image[i] = NAN;
        return image;
    }();
    std::vector<float> &dst = destination<float>(side);
    const zrengine::extents roi{side, side}, mask_size{m.width, m.height};
    const zrengine::operation op = dilate ? zrengine::operation::dilate : zrengine::operation::erode;
    const float border = dilate ? -INFINITY : INFINITY;
    struct engine_plan {
        std::vector<unsigned char> spec;
        std::vector<uint8_t> work;
        zrengine::plan p;
    };
    auto planned = [&](zrengine::nan_policy nan) {
        const zrengine::anchors at = zrengine::default_anchors(mask_size);
        engine_plan made;
        int64_t spec_bytes = 0, work_bytes = 0;
        const zrengine::border_modes constant{zrengine::border_mode::constant, zrengine::border_mode::constant};
        zrengine::plan_buffer_sizes(zrengine::element_type::f32, roi, zrengine::mask_kind::cells, mask_size, at, constant,
                                    nan, &spec_bytes, &work_bytes);
        made.spec.resize(size_t(spec_bytes));
        made.work.resize(size_t(work_bytes));
        zrengine::prepare_plan(zrengine::element_type::f32, roi, zrengine::mask_kind::cells, m.cells.data(), mask_size, at,
                               constant, nan, made.spec.data(), made.work.data());
        return zrengine::read_plan(made.spec.data(), zrengine::element_type::f32, &made.p) ? made : engine_plan{};
    };
    engine_plan omit = planned(zrengine::nan_policy::omit), propagate = planned(zrengine::nan_policy::propagate);
    if (omit.spec.empty() || propagate.spec.empty()) state.SkipWithError("refused");
    auto run = [&](engine_plan &e) {
        return [&] {
            zrengine::run_plan(op, e.p, e.spec.data(), src.data(), side * 4, dst.data(), side * 4, roi, 0, side, &border,
                               e.work.data());
            benchmark::DoNotOptimize(dst.data());
            return true;
        };
    };
    time_pair(state, run(omit), run(propagate), "omit_s", "propagate_s");
}

// OpenCV with the threads it chooses itself, set up to compute what ours does.
template <class T>
void bench_opencv(benchmark::State &state, bool dilate, const bench_mask &m, int64_t side) {
    using namespace zrmorphop_opencv;
    const std::vector<T> &src = source<T>(side);
    std::vector<T> &dst = destination<T>(side);
    const operation op = dilate ? operation::dilate : operation::erode;
    const cv_kernel kernel = equivalent_kernel(op, m.cells.data(), m.width, m.height);
    for (auto _ : state) {
        run_opencv(op, src.data(), int(side), int(side), kernel, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The floor: the image copied in bands of rows by as many threads (0: every usable core).
template <class T>
void bench_memcpy(benchmark::State &state, int64_t side, int threads) {
    const std::vector<T> &src = source<T>(side);
    std::vector<T> &dst = destination<T>(side);
    const int n = threads == 0 ? usable_cores() : threads;
    for (auto _ : state) {
        std::vector<std::thread> pool;
        const size_t rows = size_t(side + n - 1) / size_t(n), row = size_t(side) * sizeof(T);
        auto copy = [&](int t) {
            const size_t r0 = std::min(size_t(side), rows * size_t(t)), r1 = std::min(size_t(side), r0 + rows);
            std::memcpy(reinterpret_cast<char *>(dst.data()) + r0 * row, reinterpret_cast<const char *>(src.data()) + r0 * row, (r1 - r0) * row);
        };
        for (int t = 1; t < n; ++t) pool.emplace_back(copy, t);
        copy(0);
        for (auto &th : pool) th.join();
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

std::string threads_name(int threads) { return threads == ZRM_THREADS_AUTO ? "tauto" : "t" + std::to_string(threads); }

void timed(benchmark::internal::Benchmark *b, benchmark::TimeUnit unit = benchmark::kMillisecond) { b->Unit(unit)->UseRealTime(); }

template <class T>
void register_grid(const std::vector<bench_mask> &masks) {
    for (bool dilate : {true, false})
        for (const bench_mask &m : masks) {
            const std::string base = std::string("grid/") + type_info<T>::name + (dilate ? "/dilate/" : "/erode/") + m.name;
            timed(benchmark::RegisterBenchmark((base + "/pair").c_str(), bench_pair<T>, dilate, m));
        }
}

void register_int8() {
    for (bool dilate : {true, false})
        for (const bench_mask &m : {square(3), square(15), disk(7)})
            timed(benchmark::RegisterBenchmark((std::string("int8/") + (dilate ? "dilate/" : "erode/") + m.name + "/pair").c_str(),
                                               bench_int8, dilate, m));
}

void register_unsigned() {
    for (bool dilate : {true, false})
        for (const bench_mask &m : {square(15), disk(7)}) {
            const std::string rest = std::string(dilate ? "dilate/" : "erode/") + m.name + "/pair";
            timed(benchmark::RegisterBenchmark(("unsigned/uint32/" + rest).c_str(), bench_unsigned<uint32_t>, dilate, m));
            timed(benchmark::RegisterBenchmark(("unsigned/uint64/" + rest).c_str(), bench_unsigned<uint64_t>, dilate, m));
        }
}

void register_nan_policy() {
    for (bool dilate : {true, false})
        for (const bench_mask &m : {square(15), disk(7)})
            timed(benchmark::RegisterBenchmark((std::string("nan/real32/") + (dilate ? "dilate/" : "erode/") + m.name + "/pair").c_str(),
                                               bench_nan_policy, dilate, m));
}

// Speed-up by threads: the one-shot call and a plan run, and the banded memcpy, side by side.
template <class T>
void register_threads(int64_t side, const char *section) {
    for (int threads : {1, 2, 4, 8, 0}) {
        const std::string t = threads_name(threads);
        for (const bench_mask &m : {square(3), square(15), disk(15)}) {
            const std::string base = std::string(section) + "/" + type_info<T>::name + "/" + m.name + "/" + t;
            timed(benchmark::RegisterBenchmark((base + "/api").c_str(), bench_api<T>, true, m, side, threads, false));
            timed(benchmark::RegisterBenchmark((base + "/plan").c_str(), bench_api<T>, true, m, side, threads, true));
        }
        timed(benchmark::RegisterBenchmark((std::string(section) + "/" + type_info<T>::name + "/memcpy/" + t + "/memcpy").c_str(),
                                           bench_memcpy<T>, side, threads));
    }
}

template <class T>
void register_opencv(const std::vector<bench_mask> &masks, int64_t side) {
    for (bool dilate : {true, false})
        for (const bench_mask &m : masks) {
            const std::string base = "opencv/" + std::to_string(side) + "/" + type_info<T>::name + (dilate ? "/dilate/" : "/erode/") + m.name;
            timed(benchmark::RegisterBenchmark((base + "/api0").c_str(), bench_api<T>, dilate, m, side, 0, false));
            timed(benchmark::RegisterBenchmark((base + "/opencv").c_str(), bench_opencv<T>, dilate, m, side));
        }
}

// Where threads start to pay, by image side: square 3 (the cheapest work per pixel) and disk 15.
void register_break_even() {
    for (const bench_mask &m : {square(3), disk(15)})
        for (int64_t side : {256, 512, 1024, 1448, 2048, 2896, 4096})
            for (int threads : {1, 2, 4, 0, ZRM_THREADS_AUTO})
                timed(benchmark::RegisterBenchmark(("small/uint8/" + m.name + "/" + std::to_string(side) + "/" + threads_name(threads) + "/api").c_str(),
                                                   bench_api<uint8_t>, true, m, side, threads, false),
                      benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv) {
    const auto masks = grid_masks();
    register_grid<uint8_t>(masks);
    register_grid<int16_t>(masks);
    register_grid<uint16_t>(masks);
    register_grid<float>(masks);
    register_int8();
    register_unsigned();
    register_nan_policy();
    register_threads<uint8_t>(8192, "threads");
    register_threads<float>(8192, "threads");
    register_threads<int32_t>(4096, "wide");
    register_threads<int64_t>(4096, "wide");
    register_threads<double>(4096, "wide");
    for (int64_t side : {4096, 8192}) {
        register_opencv<uint8_t>(masks, side);
        register_opencv<int16_t>(masks, side);
        register_opencv<uint16_t>(masks, side);
        register_opencv<float>(masks, side);
    }
    register_break_even();
    add_build_context();
    // The target the engine runs: the CPU's widest, or the one ZRENGINE_FORCE_TARGET forces.
    benchmark::AddCustomContext("zripp_target", zrengine::active_target());
    benchmark::AddCustomContext("usable_cores", std::to_string(usable_cores()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
