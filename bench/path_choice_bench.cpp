// SPDX-License-Identifier: BSD-3-Clause
// The planner against measurement: per case, the path Init chooses and every path forced, timed
// in one process by the engine's own interface (medians of interleaved rounds), so that a choice
// slower than the fastest forced path shows.
//
//   zrmorphop_path_choice_bench [--rounds N] [--side S] [--filter NAME] [--type NAME] [--sweep] [--all]
//
// --sweep runs disks and squares of every size 1..63, lines and random masks instead of the
// standard cases; --filter NAME keeps the mask of that name, NAME* those whose name begins so;
// --all prints every forced path's time after the chosen one; --type keeps one element type
// (uint8, int16, uint16, real32).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/test_switches.hpp"

namespace {

using zrengine::element_type;
using zrengine::operation;
using zrengine::path;

struct mask_case {
    std::string name;
    zrengine::extents size;
    std::vector<uint8_t> cells;
};

mask_case square(int side) { return {"square" + std::to_string(side), {side, side}, std::vector<uint8_t>(size_t(side) * side, 1)}; }

mask_case disk(int r) {
    const int side = 2 * r + 1;
    mask_case m{"disk" + std::to_string(r), {side, side}, std::vector<uint8_t>(size_t(side) * side, 0)};
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) m.cells[size_t(y + r) * side + x + r] = x * x + y * y <= r * r;
    return m;
}

mask_case random_mask(int side, double density, uint32_t seed) {
    mask_case m{"random" + std::to_string(side) + "_" + std::to_string(int(density * 100)), {side, side},
                std::vector<uint8_t>(size_t(side) * side, 0)};
    std::mt19937 rng(seed);
    for (auto &c : m.cells) c = std::bernoulli_distribution(density)(rng);
    return m;
}

mask_case checker(int side) {
    mask_case m{"checker" + std::to_string(side), {side, side}, std::vector<uint8_t>(size_t(side) * side, 0)};
    for (int q = 0; q < side; ++q)
        for (int p = 0; p < side; ++p) m.cells[size_t(q) * side + p] = (p + q) % 2 == 0;
    return m;
}

std::vector<mask_case> cases() {
    std::vector<mask_case> all;
    for (int side : {2, 3, 5, 7, 15, 31, 63}) all.push_back(square(side));
    for (int r : {1, 2, 3, 7, 15, 31}) all.push_back(disk(r));
    all.push_back({"hline31", {31, 1}, std::vector<uint8_t>(31, 1)});
    all.push_back({"vline31", {1, 31}, std::vector<uint8_t>(31, 1)});
    mask_case diagonal{"dline31", {31, 31}, std::vector<uint8_t>(31 * 31, 0)};
    for (int k = 0; k < 31; ++k) diagonal.cells[size_t(k) * 31 + k] = 1;
    all.push_back(diagonal);
    all.push_back(checker(15));
    all.push_back(random_mask(15, 0.5, 15));
    all.push_back(random_mask(63, 0.05, 63));
    all.push_back(random_mask(63, 0.5, 64));
    return all;
}

mask_case line(const char *name, int length, int step_col, int step_row) {
    const int w = step_col ? length : 1, h = step_row ? length : 1;
    mask_case m{std::string(name) + std::to_string(length), {w, h}, std::vector<uint8_t>(size_t(w) * h, 0)};
    for (int k = 0; k < length; ++k) m.cells[size_t(k * step_row) * w + k * step_col] = 1;
    return m;
}

// Every disk and square up to 63, lines along the three directions, random masks of four sizes
// and three densities.
std::vector<mask_case> sweep() {
    std::vector<mask_case> all;
    for (int r = 1; r <= 63; ++r) all.push_back(disk(r));
    for (int side = 1; side <= 63; ++side) all.push_back(square(side));
    for (int length : {3, 5, 7, 9, 15, 31, 63}) {
        all.push_back(line("hline", length, 1, 0));
        all.push_back(line("vline", length, 0, 1));
        all.push_back(line("dline", length, 1, 1));
    }
    uint32_t seed = 100;
    for (int side : {5, 7, 15, 31, 63})
        for (double density : {0.05, 0.25, 0.5}) all.push_back(random_mask(side, density, seed++));
    return all;
}

struct prepared {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::plan p;
};

prepared prepare(element_type type, zrengine::extents roi, const mask_case &m) {
    prepared out;
    int64_t spec_bytes = 0, work_bytes = 0;
    zrengine::plan_buffer_sizes(type, roi, m.size, &spec_bytes, &work_bytes);
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_plan(type, roi, m.cells.data(), m.size, out.spec.data(), out.work.data());
    zrengine::read_plan(out.spec.data(), type, &out.p);
    return out;
}

// One run of a plan on its own work buffer, kept between its runs as the C API keeps them: a
// fresh copy per run would hand each run a buffer just written, in the caches, which a call does
// not find.
double milliseconds(prepared &pr, zrengine::extents roi, int bytes, const std::vector<unsigned char> &src,
                    std::vector<unsigned char> &dst) {
    const uint64_t border = 0;
    std::vector<uint8_t> &work = pr.work;
    const auto start = std::chrono::steady_clock::now();
    zrengine::run_plan(operation::dilate, pr.p, pr.spec.data(), src.data(), int64_t(roi.width) * bytes, dst.data(),
                    int64_t(roi.width) * bytes, roi, 0, roi.height, &border, work.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 5, side = 2048;
    std::string filter, only_type;
    bool sweeping = false, every_path = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--sweep") == 0) sweeping = true;
        else if (std::strcmp(argv[i], "--all") == 0) every_path = true;
        else if (has_value && std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--side") == 0) side = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--filter") == 0) filter = argv[++i];
        else if (has_value && std::strcmp(argv[i], "--type") == 0) only_type = argv[++i];
    }
    const char *names[] = {"uint8", "int16", "uint16", "real32"};
    const zrengine::extents roi{side, side};
    const auto &paths = zrengine::all_paths;
    std::printf("%-8s %-14s %-10s %9s  %-10s %9s  %s\n", "type", "mask", "chosen", "ms", "fastest", "ms", "chosen/fastest");
    int worse = 0, total = 0;
    for (const element_type type : {element_type::u8, element_type::s16, element_type::u16, element_type::f32}) {
        if (!only_type.empty() && only_type != names[int(type) - 1]) continue;
        const int bytes = zrengine::element_bytes(type);
        std::vector<unsigned char> src(size_t(side) * side * bytes), dst(src.size());
        std::mt19937 rng(7);
        for (auto &b : src) b = uint8_t(rng());
        if (type == element_type::f32)
            for (size_t i = 0; i < src.size(); i += 4) src[i + 3] &= 0x3f;  // finite values
        for (const mask_case &m : sweeping ? sweep() : cases()) {
            if (!filter.empty() && m.name != filter && (filter.back() != '*' || m.name.find(filter.substr(0, filter.size() - 1)) != 0))
                continue;
            zrengine::set_test_switches(nullptr);
            prepared chosen = prepare(type, roi, m);
            std::vector<prepared> forced;
            for (const path kind : paths) {
                const zrengine::test_switches switches{nullptr, true, kind, 0};
                zrengine::set_test_switches(&switches);
                prepared pr = prepare(type, roi, m);
                if (pr.p.kind == kind) forced.push_back(std::move(pr));
            }
            zrengine::set_test_switches(nullptr);
            std::vector<std::vector<double>> times(forced.size() + 1);
            for (int r = 0; r < rounds; ++r) {
                times[0].push_back(milliseconds(chosen, roi, bytes, src, dst));
                for (size_t f = 0; f < forced.size(); ++f) times[f + 1].push_back(milliseconds(forced[f], roi, bytes, src, dst));
            }
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            // The chosen plan is the forced plan of its path: their rounds are pooled, so that a
            // choice of the fastest path reads 1.00 rather than the noise between two timings.
            for (size_t f = 0; f < forced.size(); ++f)
                if (forced[f].p.kind == chosen.p.kind) {
                    times[f + 1].insert(times[f + 1].end(), times[0].begin(), times[0].end());
                    times[0] = times[f + 1];
                }
            const double chosen_ms = median(times[0]);
            size_t best = 0;
            for (size_t f = 1; f < forced.size(); ++f)
                if (median(times[f + 1]) < median(times[best + 1])) best = f;
            const double best_ms = median(times[best + 1]);
            const double ratio = chosen_ms / best_ms;
            worse += ratio > 1.1;
            ++total;
            std::printf("%-8s %-14s %-10s %9.3f  %-10s %9.3f  %.2f%s", names[int(type) - 1], m.name.c_str(),
                        zrengine::path_name(chosen.p.kind), chosen_ms, zrengine::path_name(forced[best].p.kind), best_ms, ratio,
                        ratio > 1.1 ? "  <- over 10 %" : "");
            if (every_path)
                for (size_t f = 0; f < forced.size(); ++f)
                    std::printf("  %s %.3f", zrengine::path_name(forced[f].p.kind), median(times[f + 1]));
            std::printf("\n");
        }
    }
    std::printf("%d of %d cases chose a path more than 10 %% slower than the fastest forced one\n", worse, total);
    return 0;
}
