// SPDX-License-Identifier: BSD-3-Clause
// Reconstruction's cost per pixel across image sizes, through the engine's interface on one thread:
// a smooth image from its border, one plateau from a corner, a staircase from its foot and from its
// top, at 512^2, 2048^2 and 8192^2 uint16, by dilation with the box of 3 by 3. Each call is timed
// three ways: with its work buffer kept from the call before (the engine alone), with a buffer
// malloc'd for the call (as the C API does, the pages' first touch included), and with one aligned
// to 2 MiB and advised to the kernel as huge pages (first touch by 2 MiB). Round by round, every
// (image, size, buffer) once in a new random order; medians over the rounds, and the range over the
// median as the spread. Usage: zrmorph_reconstruct_sizes [rounds] (default 7).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <sys/mman.h>

#include "engine/reconstruct.hpp"

namespace {

using image = std::vector<uint16_t>;

// Uniform noise blurred by three passes of a box of 17 along each axis (about a Gaussian of sigma
// 8.5), scaled to 0 .. 60000.
image smooth(int n) {
    std::mt19937 rng(1);
    std::vector<float> a(size_t(n) * n), b(a.size());
    for (float &v : a) v = float(rng() % 65536);
    auto blur = [&](bool rows) {  // a running sum along each line, the ends repeated
        auto at = [&](int line, int k) -> float & { return rows ? a[size_t(line) * n + k] : a[size_t(k) * n + line]; };
        auto to = [&](int line, int k) -> float & { return rows ? b[size_t(line) * n + k] : b[size_t(k) * n + line]; };
        for (int line = 0; line < n; ++line) {
            float sum = 0;
            for (int d = -8; d <= 8; ++d) sum += at(line, std::min(std::max(d, 0), n - 1));
            for (int k = 0; k < n; ++k) {
                to(line, k) = sum / 17;
                sum += at(line, std::min(k + 9, n - 1)) - at(line, std::max(k - 8, 0));
            }
        }
        a.swap(b);
    };
    for (int pass = 0; pass < 3; ++pass) blur(true), blur(false);
    const auto [low, high] = std::minmax_element(a.begin(), a.end());
    const float lo = *low, range = *high - *low;
    image out(a.size());
    for (size_t p = 0; p < a.size(); ++p) out[p] = uint16_t((a[p] - lo) / range * 60000);
    return out;
}

// The mask and the marker of a case.
std::pair<image, image> make_case(const std::string &name, int n) {
    const size_t count = size_t(n) * n;
    image mask(count), marker(count, 0);
    if (name == "smooth") {
        mask = smooth(n);
        const uint16_t least = *std::min_element(mask.begin(), mask.end());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                marker[size_t(y) * n + x] = (y == 0 || x == 0 || y == n - 1 || x == n - 1) ? mask[size_t(y) * n + x] : least;
    } else if (name == "plateau") {
        std::fill(mask.begin(), mask.end(), uint16_t(1000));
        marker[0] = 1000;
    } else {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) mask[size_t(y) * n + x] = uint16_t((x + y) % 60000);
        const size_t corner = name == "foot" ? 0 : count - 1;
        marker[corner] = mask[corner];
    }
    return {mask, marker};
}

zrengine::reconstruct_problem problem_of(int n) {
    zrengine::reconstruct_problem p{};
    p.element = zrengine::element_type::u16;
    p.op = zrengine::operation::dilate;
    p.array.rank = p.footprint.size.rank = 2;
    p.array.extent[0] = p.array.extent[1] = n;
    p.footprint.size.extent[0] = p.footprint.size.extent[1] = 3;
    p.footprint.kind = zrengine::mask_kind::box;
    p.anchor[0] = p.anchor[1] = 1;
    return p;
}

enum class buffer { kept, per_call, huge_pages };
const char *const buffer_names[] = {"kept", "per call", "huge pages"};

uint8_t *allocate(buffer kind, int64_t bytes) {
    if (kind == buffer::per_call) return static_cast<uint8_t *>(std::malloc(size_t(bytes)));
    const size_t huge = size_t(1) << 21, rounded = (size_t(bytes) + huge - 1) / huge * huge;
    void *p = std::aligned_alloc(huge, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t *>(p);
}

// ns per pixel of one call; work is null for a buffer allocated by the call.
double timed(int n, const image &marker, const image &mask, image *out, uint8_t *work, int64_t bytes,
             buffer kind = buffer::kept) {
    const zrengine::reconstruct_problem p = problem_of(n);
    const zrengine::volume_view from{marker.data(), {2 * int64_t(n)}}, under{mask.data(), {2 * int64_t(n)}};
    const zrengine::volume_target into{out->data(), {2 * int64_t(n)}};
    const auto start = std::chrono::steady_clock::now();
    uint8_t *bytes_of_work = work ? work : allocate(kind, bytes);
    const zrengine::reconstruct_result r = zrengine::reconstruct(p, from, under, into, bytes_of_work, nullptr, nullptr);
    if (!work) std::free(bytes_of_work);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r != zrengine::reconstruct_result::done) {
        std::fprintf(stderr, "the reconstruction failed\n");
        std::exit(1);
    }
    return seconds * 1e9 / (double(n) * n);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::vector<std::string> names{"smooth", "plateau", "foot", "top"};
    const std::vector<int> sizes{512, 2048, 8192};
    std::map<std::pair<std::string, int>, std::pair<image, image>> inputs;
    int64_t most = 0;
    for (const std::string &name : names)
        for (int n : sizes) {
            inputs[{name, n}] = make_case(name, n);
            int64_t bytes = 0;
            zrengine::reconstruct_work_bytes(problem_of(n), &bytes);
            most = std::max(most, bytes);
        }
    std::vector<uint8_t> kept(static_cast<size_t>(most));
    image out(size_t(sizes.back()) * sizes.back());
    const buffer kinds[] = {buffer::kept, buffer::per_call, buffer::huge_pages};
    std::vector<std::tuple<std::string, int, buffer>> runs;
    for (const std::string &name : names)
        for (int n : sizes)
            for (buffer kind : kinds) runs.emplace_back(name, n, kind);
    std::map<std::tuple<std::string, int, buffer>, std::vector<double>> samples;
    std::mt19937 order(7);
    for (const auto &[name, n, kind] : runs) {  // a first call of each, untimed: the kept buffer touched
        const auto &[mask, marker] = inputs[{name, n}];
        timed(n, marker, mask, &out, kept.data(), 0);
    }
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(runs.begin(), runs.end(), order);
        for (const auto &[name, n, kind] : runs) {
            const auto &[mask, marker] = inputs[{name, n}];
            int64_t bytes = 0;
            zrengine::reconstruct_work_bytes(problem_of(n), &bytes);
            uint8_t *work = kind == buffer::kept ? kept.data() : nullptr;
            samples[{name, n, kind}].push_back(timed(n, marker, mask, &out, work, bytes, kind));
        }
    }
    std::printf("| image | buffer | 512^2 ns/px | 2048^2 | 8192^2 | 8192^2 / 512^2 |\n|---|---|---|---|---|---|\n");
    for (const std::string &name : names)
        for (buffer kind : kinds) {
            double median[3], spread = 0;
            for (int s = 0; s < 3; ++s) {
                std::vector<double> &v = samples[{name, sizes[size_t(s)], kind}];
                std::sort(v.begin(), v.end());
                median[s] = v[v.size() / 2];
                spread = std::max(spread, (v.back() - v.front()) / median[s]);
            }
            const char *kind_name = buffer_names[int(kind)];
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %.2f |\n", name.c_str(), kind_name, median[0], median[1],
                        median[2], median[2] / median[0]);
            std::fprintf(stderr, "%s %s: largest spread %.0f %%\n", name.c_str(), kind_name, spread * 100);
        }
    return 0;
}
