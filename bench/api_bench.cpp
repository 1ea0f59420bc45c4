// SPDX-License-Identifier: BSD-3-Clause
// Benchmark of the second API: one thread against the entry points on the standard grid
// (2048 x 2048), then threads 1, 2, 4, 8 and all on 8192 x 8192 against a banded memcpy on as
// many threads, and the image size where threads start to pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zrmorph.h"
#include "zrmorphop.h"

namespace {

struct bench_mask {
    std::string name;
    int width, height;
    std::vector<uint8_t> cells;
};

bench_mask square(int side) { return {"square" + std::to_string(side), side, side, std::vector<uint8_t>(size_t(side) * side, 1)}; }
bench_mask disk(int radius) {  // x^2 + y^2 <= r^2 on the (2r + 1)^2 grid
    const int side = 2 * radius + 1;
    bench_mask m{"disk" + std::to_string(radius), side, side, std::vector<uint8_t>(size_t(side) * side, 0)};
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x) m.cells[size_t(x + radius + (y + radius) * side)] = x * x + y * y <= radius * radius;
    return m;
}
bench_mask dline(int n) {
    bench_mask m{"dline" + std::to_string(n), n, n, std::vector<uint8_t>(size_t(n) * n, 0)};
    for (int k = 0; k < n; ++k) m.cells[size_t(k + k * n)] = 1;
    return m;
}
bench_mask random_mask(int side) {
    bench_mask m{"random" + std::to_string(side), side, side, std::vector<uint8_t>(size_t(side) * side, 0)};
    std::mt19937 rng{uint32_t(side)};
    std::bernoulli_distribution on(0.5);
    for (auto &c : m.cells) c = on(rng);
    return m;
}
std::vector<bench_mask> grid_masks() {
    std::vector<bench_mask> masks;
    for (int side : {2, 3, 7, 15, 31, 63}) masks.push_back(square(side));
    for (int radius : {1, 3, 7, 15, 31}) masks.push_back(disk(radius));
    masks.push_back({"hline31", 31, 1, std::vector<uint8_t>(31, 1)});
    masks.push_back({"vline31", 1, 31, std::vector<uint8_t>(31, 1)});
    masks.push_back(dline(31));
    masks.push_back(random_mask(15));
    return masks;
}

template <class T> struct type_info;
template <> struct type_info<uint8_t> { static constexpr zrm_type id = ZRM_UINT8; static constexpr const char *name = "uint8"; };
template <> struct type_info<int16_t> { static constexpr zrm_type id = ZRM_INT16; static constexpr const char *name = "int16"; };
template <> struct type_info<uint16_t> { static constexpr zrm_type id = ZRM_UINT16; static constexpr const char *name = "uint16"; };
template <> struct type_info<float> { static constexpr zrm_type id = ZRM_FLOAT32; static constexpr const char *name = "real32"; };

void entry(bool dilate, const uint8_t *s, const double *i, const uint8_t *m, const double *ms, uint8_t *d) { (dilate ? dilate_uint8_ipp : erode_uint8_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const int16_t *s, const double *i, const uint8_t *m, const double *ms, int16_t *d) { (dilate ? dilate_int16_ipp : erode_int16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const uint16_t *s, const double *i, const uint8_t *m, const double *ms, uint16_t *d) { (dilate ? dilate_uint16_ipp : erode_uint16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const float *s, const double *i, const uint8_t *m, const double *ms, float *d) { (dilate ? dilate_real32_ipp : erode_real32_ipp)(s, i, m, ms, d); }

template <class T>
std::vector<T> random_image(int64_t w, int64_t h) {
    std::vector<T> img(size_t(w * h));
    std::mt19937 rng(7);
    for (T &v : img) v = std::is_floating_point_v<T> ? T(int(rng() % 2000) - 1000) : T(rng());
    return img;
}

zrm_image view_of(void *data, int64_t w, int64_t h, int64_t elem, zrm_type t) { return zrm_image{data, w, h, w * elem, t}; }

// One thread, the one-shot call (planning included, as the entry points plan on every call).
template <class T>
void bench_api(benchmark::State &state, bool dilate, const bench_mask &m, int64_t side, int threads) {
    const std::vector<T> src = random_image<T>(side, side);
    std::vector<T> dst(src.size());
    const zrm_image s = view_of(const_cast<T *>(src.data()), side, side, sizeof(T), type_info<T>::id);
    const zrm_image d = view_of(dst.data(), side, side, sizeof(T), type_info<T>::id);
    const zrm_mask zm{m.cells.data(), m.width, m.height};
    zrm_options o;
    zrm_options_init(&o);
    o.threads = threads;
    for (auto _ : state) {
        if (zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &s, &d, &zm, &o) != ZRM_OK) state.SkipWithError("refused");
        benchmark::DoNotOptimize(dst.data());
    }
}

template <class T>
void bench_entry(benchmark::State &state, bool dilate, const bench_mask &m) {
    const int64_t side = 2048;
    const std::vector<T> src = random_image<T>(side, side);
    std::vector<T> dst(src.size());
    const double is[2] = {double(side), double(side)}, ms[2] = {double(m.width), double(m.height)};
    for (auto _ : state) {
        entry(dilate, src.data(), is, m.cells.data(), ms, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
}

// The floor: the image copied in bands of rows by as many threads.
template <class T>
void bench_memcpy(benchmark::State &state, int64_t side, int threads) {
    const std::vector<T> src = random_image<T>(side, side);
    std::vector<T> dst(src.size());
    const int n = threads == 0 ? int(std::thread::hardware_concurrency()) : threads;
    for (auto _ : state) {
        std::vector<std::thread> pool;
        const size_t rows = size_t(side + n - 1) / size_t(n), row = size_t(side) * sizeof(T);
        for (int t = 0; t < n; ++t)
            pool.emplace_back([&, t] {
                const size_t r0 = std::min(size_t(side), rows * size_t(t)), r1 = std::min(size_t(side), r0 + rows);
                std::memcpy(reinterpret_cast<char *>(dst.data()) + r0 * row, reinterpret_cast<const char *>(src.data()) + r0 * row, (r1 - r0) * row);
            });
        for (auto &th : pool) th.join();
        benchmark::DoNotOptimize(dst.data());
    }
}

template <class T>
void register_grid(const std::vector<bench_mask> &masks) {
    for (bool dilate : {true, false})
        for (const bench_mask &m : masks) {
            const std::string base = std::string("grid/") + type_info<T>::name + (dilate ? "/dilate/" : "/erode/") + m.name;
            benchmark::RegisterBenchmark((base + "/api1").c_str(), bench_api<T>, dilate, m, int64_t(2048), 1)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "/entry").c_str(), bench_entry<T>, dilate, m)->Unit(benchmark::kMillisecond);
        }
}

template <class T>
void register_threads() {
    for (const bench_mask &m : {square(3), square(15), disk(15)})
        for (int threads : {1, 2, 4, 8, 0}) {
            const std::string base = std::string("threads/") + type_info<T>::name + "/" + m.name + "/t" + std::to_string(threads);
            benchmark::RegisterBenchmark((base + "/api").c_str(), bench_api<T>, true, m, int64_t(8192), threads)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            if (m.name == "square3")
                benchmark::RegisterBenchmark((std::string("threads/") + type_info<T>::name + "/memcpy/t" + std::to_string(threads)).c_str(),
                                             bench_memcpy<T>, int64_t(8192), threads)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
}

// Where threads start to pay: square3 dilation (the cheapest work per pixel), by image side.
void register_break_even() {
    for (int64_t side : {256, 512, 1024, 1448, 2048, 2896, 4096})
        for (int threads : {1, 2, 4, 0})
            benchmark::RegisterBenchmark(("small/uint8/square3/" + std::to_string(side) + "/t" + std::to_string(threads)).c_str(),
                                         bench_api<uint8_t>, true, square(3), side, threads)
                ->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
    const auto masks = grid_masks();
    register_grid<uint8_t>(masks);
    register_grid<int16_t>(masks);
    register_grid<uint16_t>(masks);
    register_grid<float>(masks);
    register_threads<uint8_t>();
    register_threads<float>();
    register_break_even();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
