// SPDX-License-Identifier: BSD-3-Clause
// The planner against measurement: per case, the path Init chooses and every path forced, timed
// in one process by the engine's own interface (medians of interleaved rounds), so that a choice
// slower than the fastest forced path shows.
//
//   zrmorphop_path_choice_bench [--rounds N] [--side S] [--filter TEXT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace {

using zripp::element_type;
using zripp::operation;
using zripp::path;

struct mask_case {
    std::string name;
    zripp_size size;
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

struct prepared {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zripp::plan p;
};

prepared prepare(element_type type, zripp_size roi, const mask_case &m) {
    prepared out;
    int64_t spec_bytes = 0, work_bytes = 0;
    zripp::plan_buffer_sizes(type, roi, m.size, &spec_bytes, &work_bytes);
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zripp::prepare_plan(type, roi, m.cells.data(), m.size, out.spec.data(), out.work.data());
    zripp::read_plan(out.spec.data(), type, &out.p);
    return out;
}

double milliseconds(const prepared &pr, zripp_size roi, int bytes, const std::vector<unsigned char> &src,
                    std::vector<unsigned char> &dst) {
    const uint64_t border = 0;
    std::vector<uint8_t> work = pr.work;
    const auto start = std::chrono::steady_clock::now();
    zripp::run_plan(operation::dilate, pr.p, pr.spec.data(), src.data(), int64_t(roi.width) * bytes, dst.data(),
                    int64_t(roi.width) * bytes, roi, 0, roi.height, &border, work.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 5, side = 2048;
    std::string filter;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--side") == 0) side = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--filter") == 0) filter = argv[i + 1];
    }
    const zripp_size roi{side, side};
    const auto &paths = zripp::all_paths;
    std::printf("%-8s %-14s %-10s %9s  %-10s %9s  %s\n", "type", "mask", "chosen", "ms", "fastest", "ms", "chosen/fastest");
    int worse = 0, total = 0;
    for (const element_type type : {element_type::u8, element_type::s16, element_type::u16, element_type::f32}) {
        const int bytes = zripp::element_bytes(type);
        std::vector<unsigned char> src(size_t(side) * side * bytes), dst(src.size());
        std::mt19937 rng(7);
        for (auto &b : src) b = uint8_t(rng());
        if (type == element_type::f32)
            for (size_t i = 0; i < src.size(); i += 4) src[i + 3] &= 0x3f;  // finite values
        for (const mask_case &m : cases()) {
            if (!filter.empty() && m.name.find(filter) == std::string::npos) continue;
            zripp::set_test_switches(nullptr);
            const prepared chosen = prepare(type, roi, m);
            std::vector<prepared> forced;
            for (const path kind : paths) {
                const zripp::test_switches switches{nullptr, true, kind, 0};
                zripp::set_test_switches(&switches);
                prepared pr = prepare(type, roi, m);
                if (pr.p.kind == kind) forced.push_back(std::move(pr));
            }
            zripp::set_test_switches(nullptr);
            std::vector<std::vector<double>> times(forced.size() + 1);
            for (int r = 0; r < rounds; ++r) {
                times[0].push_back(milliseconds(chosen, roi, bytes, src, dst));
                for (size_t f = 0; f < forced.size(); ++f) times[f + 1].push_back(milliseconds(forced[f], roi, bytes, src, dst));
            }
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            const double chosen_ms = median(times[0]);
            size_t best = 0;
            for (size_t f = 1; f < forced.size(); ++f)
                if (median(times[f + 1]) < median(times[best + 1])) best = f;
            const double best_ms = median(times[best + 1]);
            const double ratio = chosen_ms / best_ms;
            worse += ratio > 1.1;
            ++total;
            const char *names[] = {"uint8", "int16", "uint16", "real32"};
            std::printf("%-8s %-14s %-10s %9.3f  %-10s %9.3f  %.2f%s\n", names[int(type) - 1], m.name.c_str(),
                        zripp::path_name(chosen.p.kind), chosen_ms, zripp::path_name(forced[best].p.kind), best_ms, ratio,
                        ratio > 1.1 ? "  <- over 10 %" : "");
        }
    }
    std::printf("%d of %d cases chose a path more than 10 %% slower than the fastest forced one\n", worse, total);
    return 0;
}
