// SPDX-License-Identifier: BSD-3-Clause
// Disks of every radius through the C API (one thread unless told) against OpenCV's cv::dilate in the same
// run: interleaved rounds (ours, OpenCV, ours, ...), medians and spread, ns per pixel and the
// ratio per radius, and each radius against the next larger one (a step in the cost shows there).
//
//   zrmorph_disk_sweep_timer [--type uint8|uint16|int16|real32] [--side S] [--rounds N]
//                            [--radii FIRST:LAST[:STEP] | R,R,...] [--no-opencv] [--threads N]
//                            [--squares]
//
// --squares: squares of side 2r + 1 instead of disks. --threads: our threads (default 1; 0 or -1 as the C API reads them); OpenCV runs as it is set up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "opencv_morphology.hpp"
#include "zrmorph.h"

namespace {

// A disk of radius r, or with `square` the square of its side.
std::vector<uint8_t> disk_cells(int r, bool square) {
    const int side = 2 * r + 1;
    std::vector<uint8_t> cells(size_t(side) * side, 0);
    // The offsets run from -r to r around the centre cell, so adding r makes them array indices.
    // At r = 1 the disk keeps the centre and its four neighbours, 5 cells of 9; the corners fail
    // because 1 + 1 > 1.
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) cells[size_t(y + r) * side + x + r] = square || x * x + y * y <= r * r;
    return cells;
}

// A colon anywhere selects the range form; otherwise the text is read as a comma-separated list,
// kept in the order given. Empty text yields no radii.
std::vector<int> parse_radii(const std::string &text) {
    std::vector<int> radii;
    if (text.find(':') != std::string::npos) {
        // Fields that sscanf cannot read keep these defaults, so "5:" means 5 to 63 in steps of 1.
        int first = 1, last = 63, step = 1;
        std::sscanf(text.c_str(), "%d:%d:%d", &first, &last, &step);
        // LAST is included when the step lands on it: "3:9:2" gives 3, 5, 7, 9. The step is raised
        // to at least 1 because zero or less would never reach the end.
        for (int r = first; r <= last; r += std::max(step, 1)) radii.push_back(r);
        return radii;
    }
    // atoi stops at the comma by itself; find then moves to the character after it, or to the end
    // of the text, which ends the loop.
    for (size_t at = 0; at < text.size();) {
        radii.push_back(std::atoi(text.c_str() + at));
        const size_t comma = text.find(',', at);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return radii;
}

// Here low and high are the fastest and slowest rounds, not quartiles.
struct spread {
    double median, low, high;
};
// Takes a copy, so sorting leaves the caller's rounds in order. The vector must not be empty; with
// an even count the upper of the two middle values is the median.
spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

template <class Body>
double milliseconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class T>
int sweep(zrm_type type, int side, int rounds, const std::vector<int> &radii, bool with_opencv, int threads,
          bool square) {
    std::vector<T> src(size_t(side) * side), ours(src.size()), theirs(src.size());
    std::mt19937 rng(7);
    // Integer types all get values 0 to 255, whatever their width. Reals are non-negative
    // multiples of 1/7, with no NaN or -0, so equal results are also equal byte for byte.
    for (T &v : src) v = T(std::is_floating_point<T>::value ? double(rng() % 100000) / 7.0 : double(rng() % 256));
    const zrm_image in{src.data(), side, side, int64_t(side) * int64_t(sizeof(T)), type};
    const zrm_image out{ours.data(), side, side, int64_t(side) * int64_t(sizeof(T)), type};
    zrm_options options;
    zrm_options_init(&options);
    options.threads = threads;
    std::printf("%6s %10s %8s %10s %8s %8s %12s\n", "radius", "ours ms", "ns/px", "opencv ms", "spread%", "ratio",
                "vs next r");
    std::vector<double> per_pixel;
    std::vector<std::string> lines;
    for (const int r : radii) {
        const std::vector<uint8_t> cells = disk_cells(r, square);
        const zrm_mask mask{cells.data(), 2 * r + 1, 2 * r + 1};
        // Built once per radius, outside the timed calls.
        const auto kernel = zrmorphop_opencv::equivalent_kernel(zrengine::operation::dilate, cells.data(), 2 * r + 1, 2 * r + 1);
        std::vector<double> a, b;
        for (int round = 0; round < rounds; ++round) {
            a.push_back(milliseconds([&] {
                // A refused call would leave a meaningless time, so the program stops.
                if (zrm_morph(ZRM_DILATE, &in, &out, &mask, &options) != ZRM_OK) std::abort();
            }));
            if (with_opencv)
                b.push_back(milliseconds([&] {
                    zrmorphop_opencv::run_opencv(zrengine::operation::dilate, src.data(), side, side, kernel, theirs.data());
                }));
        }
        // Compares the last round's outputs. Without OpenCV nothing has written theirs, so the
        // check is skipped. A mismatch ends the sweep before any row is printed.
        if (with_opencv && std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(T)) != 0) {
            std::fprintf(stderr, "disk %d: results differ from OpenCV's\n", r);
            return 1;
        }
        const spread mine = spread_of(a);
        // Milliseconds to nanoseconds, then per pixel: 4.194 ms on 2048 x 2048 is about 1 ns.
        const double ns = mine.median * 1e6 / (double(side) * side);
        per_pixel.push_back(ns);
        char line[200];
        if (with_opencv) {
            // The ratio is OpenCV's median over ours, so above 1 means ours is faster; spread%
            // covers our rounds only.
            const spread peer = spread_of(b);
            std::snprintf(line, sizeof line, "%6d %10.3f %8.3f %10.3f %8.1f %8.2f", r, mine.median, ns, peer.median,
                          100 * (mine.high - mine.low) / mine.median, peer.median / mine.median);
        } else {
            std::snprintf(line, sizeof line, "%6d %10.3f %8.3f %10s %8.1f %8s", r, mine.median, ns, "-",
                          100 * (mine.high - mine.low) / mine.median, "-");
        }
        // Rows wait here because their last column needs the next radius's cost.
        lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A radius costing over 10% more than its successor in the list is marked: 0.66 against
        // 0.55 ns gives 1.20. The last row has no successor.
        if (i + 1 < lines.size())
            std::printf("%s %12.2f%s\n", lines[i].c_str(), per_pixel[i] / per_pixel[i + 1],
                        per_pixel[i] > 1.1 * per_pixel[i + 1] ? "  <- step" : "");
        else
            std::printf("%s\n", lines[i].c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string type = "uint8", radii = "1:63";
    int side = 2048, rounds = 7, threads = 1;
    bool with_opencv = true, square = false;
    for (int i = 1; i < argc; ++i) {
        // Options with a value match only when another argument follows, and ++i consumes it;
        // anything unmatched is skipped.
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--no-opencv") == 0) with_opencv = false;
        else if (std::strcmp(argv[i], "--squares") == 0) square = true;
        else if (has_value && std::strcmp(argv[i], "--type") == 0) type = argv[++i];
        else if (has_value && std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--side") == 0) side = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--radii") == 0) radii = argv[++i];
    }
    const std::vector<int> list = parse_radii(radii);
    if (type == "uint8") return sweep<uint8_t>(ZRM_UINT8, side, rounds, list, with_opencv, threads, square);
    if (type == "uint16") return sweep<uint16_t>(ZRM_UINT16, side, rounds, list, with_opencv, threads, square);
    if (type == "int16") return sweep<int16_t>(ZRM_INT16, side, rounds, list, with_opencv, threads, square);
    if (type == "real32") return sweep<float>(ZRM_FLOAT32, side, rounds, list, with_opencv, threads, square);
    std::fprintf(stderr, "unknown type %s\n", type.c_str());
    // Exit status 2 sets a bad type apart from the 1 that sweep returns on differing results.
    return 2;
}
