// SPDX-License-Identifier: BSD-3-Clause
// Scattered masks (the random masks of the standard grid, or any of its masks by name) on one
// thread: OpenCV's cv::dilate against the engine's chosen plan and its runs and pairs paths
// forced, every type OpenCV serves, in interleaved rounds (medians and spread), each result
// checked bit for bit against OpenCV's first.
//
//   zrmorph_scattered_bench [--rounds N] [--side S ...] [--filter NAME] [--type NAME] [--strip W]
//
// --filter NAME takes that mask of the standard grid (say checker15) in place of the random ones;
// --strip W limits the engine's strips to W columns (the test switch), to measure strip widths.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/engine.hpp"
#include "engine/test_switches.hpp"
#include "grid_masks.hpp"

namespace {

using zrengine::element_type;
using zrengine::operation;
using zrengine::path;

// One row per element type. Both sides get the same raw byte buffers, so `type` and `cv_depth`
// must describe elements of the same width and format.
struct type_case {
    const char *name;
    element_type type;
    int cv_depth;
};
// A new row needs its lowest value too: lowest_value falls back to double's for types without a
// case, and run_ours leaves the border at zero unless the type has its own line.
const type_case types[] = {{"uint8", element_type::u8, CV_8U},
                           {"uint16", element_type::u16, CV_16U},
                           {"int16", element_type::s16, CV_16S},
                           {"float32", element_type::f32, CV_32F},
                           {"float64", element_type::f64, CV_64F}};

// What one plan needs to run: run_plan takes `p` together with the `spec` bytes it was read from
// and the `work` scratch, so the three stay together.
struct prepared {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::plan p;
};

// Asks for the buffer sizes, lets the engine write the plan into `spec`, then reads it back as
// `p`. main sets the test switches just before each call, which is how one mask yields three
// different plans.
prepared prepare(element_type type, zrengine::extents roi, const zrmorph_bench::bench_mask &m) {
    prepared out;
    int64_t spec_bytes = 0, work_bytes = 0;
    zrengine::plan_buffer_sizes(type, roi, {m.width, m.height}, &spec_bytes, &work_bytes);
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_plan(type, roi, m.cells.data(), {m.width, m.height}, out.spec.data(), out.work.data());
    zrengine::read_plan(out.spec.data(), type, &out.p);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's dilation at (x, y) is the maximum of src(x + p - w / 2, y + q - h / 2) over the
// on-cells (p, q), as OpenCV's with that anchor; outside the image both read the lowest value.
struct opencv_case {
    cv::Mat kernel;
    cv::Point anchor;
};

opencv_case opencv_of(const zrmorph_bench::bench_mask &m) {
    opencv_case c;
    // The const_cast is there because cv::Mat wraps a non-const pointer; clone() then gives the
    // kernel its own copy, so it neither aliases nor depends on the mask's cells.
    c.kernel = cv::Mat(m.height, m.width, CV_8U, const_cast<uint8_t *>(m.cells.data())).clone();
    // Integer halves: a width of 15 anchors at 7, a width of 4 at 2.
    c.anchor = cv::Point(m.width / 2, m.height / 2);
    return c;
}

template <class T>
double lowest_of() {
    // lowest() and not min(), which for the real types is the smallest positive normal value. Each
    // type used here converts to double exactly.
    return double(std::numeric_limits<T>::lowest());
}

double lowest_value(element_type type) {
    switch (type) {
        case element_type::u8: return lowest_of<uint8_t>();
        case element_type::u16: return lowest_of<uint16_t>();
        case element_type::s16: return lowest_of<int16_t>();
        case element_type::f32: return lowest_of<float>();
        default: return lowest_of<double>();
    }
}

// Takes a copy, so the caller's rounds stay in time order. An even count gives the upper middle
// value (index 2 of 4); the vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Spread: (largest - smallest) / median, over the rounds.
double spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Ratios of 1.8, 2.0 and 2.3 give (2.3 - 1.8) / 2.0 = 0.25.
    return (v.back() - v.front()) / v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 7, strip = 0;
    std::vector<int> sides;
    std::string filter, only_type;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, matches none of the branches and ends in the
        // error below with exit code 2.
        const bool has_value = i + 1 < argc;
        if (has_value && std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[++i]);
        else if (has_value && std::strcmp(argv[i], "--side") == 0) sides.push_back(std::atoi(argv[++i]));
        else if (has_value && std::strcmp(argv[i], "--filter") == 0) filter = argv[++i];
        else if (has_value && std::strcmp(argv[i], "--type") == 0) only_type = argv[++i];
        else if (has_value && std::strcmp(argv[i], "--strip") == 0) strip = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (sides.empty()) sides = {256, 2048, 8192};
    cv::setNumThreads(1);
    std::printf("%-8s %-12s %5s  %-9s %10s %10s %10s %10s  %8s %8s %8s  %s\n", "type", "mask", "side", "chosen",
                "opencv ms", "chosen ms", "runs ms", "pairs ms", "cv/chsn", "cv/runs", "cv/pairs", "spread cv/chosen");
    int failures = 0;
    for (const int side : sides)
        for (const type_case &tc : types) {
            if (!only_type.empty() && only_type != tc.name) continue;
            const zrengine::extents roi{side, side};
            const int bytes = zrengine::element_bytes(tc.type);
            // The cast comes first so that the product is computed in size_t: side 16384 with
            // 8-byte elements is 2^31 bytes, one more than a 32-bit int holds.
            std::vector<unsigned char> src(size_t(side) * side * bytes), ours(src.size()), theirs(src.size());
            // Seeded anew for each side and type, so the pixels repeat from run to run whatever
            // the filters leave out.
            std::mt19937 rng(7);
            for (auto &b : src) b = uint8_t(rng());
            // Finite values for the reals: the sign and exponent's top bit cleared.
            if (tc.type == element_type::f32)
                for (size_t i = 0; i < src.size(); i += 4) src[i + 3] &= 0x3f;
            // Byte 7 here, like byte 3 above, is the top byte in little-endian order. The mask
            // leaves values from 0 to just below 2, hence no NaN and no negative zero, either of
            // which could make equal maxima differ in their bits.
            if (tc.type == element_type::f64)
                for (size_t i = 0; i < src.size(); i += 8) src[i + 7] &= 0x3f;
            for (const zrmorph_bench::bench_mask &m : zrmorph_bench::standard_grid()) {
                // rfind from position 0 tests for a prefix, so without a filter the names starting
                // with "random" are kept; a filter must equal the whole name.
                if (filter.empty() ? m.name.rfind("random", 0) != 0 : m.name != filter) continue;
                std::vector<prepared> plans;
                // Plan 0 is the engine's own choice, 1 forces runs, 2 forces pairs; the checks and
                // timings below index the plans in this order.
                for (int which = 0; which < 3; ++which) {
                    const zrengine::test_switches switches{nullptr, which > 0, which == 2 ? path::pairs : path::runs,
                                                           strip};
                    zrengine::set_test_switches(&switches);
                    plans.push_back(prepare(tc.type, roi, m));
                }
                // Cleared once the three plans exist: the path each took is recorded in its
                // `p.kind`, and the `switches` objects end with the loop.
                zrengine::set_test_switches(nullptr);
                // Forcing pairs need not succeed. When the plan reports another path, slot 2 is
                // left out of the checks and timings and its columns print 0.
                const bool pairs_served = plans[2].p.kind == path::pairs;
                const double lowest = lowest_value(tc.type);
                const opencv_case cv_case = opencv_of(m);
                const cv::Mat in(side, side, tc.cv_depth, src.data());
                // A header over `theirs`, without a copy. cv::dilate keeps a destination whose
                // size and type already match, so its result lands in that vector.
                cv::Mat out(side, side, tc.cv_depth, theirs.data());
                auto run_opencv = [&] {
                    cv::dilate(in, out, cv_case.kernel, cv_case.anchor, 1, cv::BORDER_CONSTANT, cv::Scalar::all(lowest));
                };
                auto run_ours = [&](prepared &pr) {
                    // Eight bytes hold the widest element. Zero is already the lowest value of the
                    // unsigned types; the other three overwrite the leading bytes with theirs, to
                    // match the constant border given to OpenCV.
                    unsigned char border[8];
                    std::memset(border, 0, sizeof border);
                    if (tc.type == element_type::s16) { const int16_t v = INT16_MIN; std::memcpy(border, &v, 2); }
                    if (tc.type == element_type::f32) { const float v = float(lowest); std::memcpy(border, &v, 4); }
                    if (tc.type == element_type::f64) { const double v = lowest; std::memcpy(border, &v, 8); }
                    zrengine::run_plan(operation::dilate, pr.p, pr.spec.data(), src.data(), int64_t(side) * bytes,
                                       ours.data(), int64_t(side) * bytes, roi, 0, side, border, pr.work.data());
                };
                // Fills `theirs`, the reference for the comparisons below, so it must come before
                // them.
                run_opencv();
                for (size_t k = 0; k < plans.size(); ++k) {
                    if (k == 2 && !pairs_served) continue;
                    // Wipes the previous plan's result, so that a plan which leaves pixels
                    // unwritten cannot pass on what the last one left there.
                    std::fill(ours.begin(), ours.end(), 0x5a);
                    run_ours(plans[k]);
                    if (ours != theirs) {
                        std::printf("MISMATCH %s %s %d plan %s\n", tc.name, m.name.c_str(), side,
                                    zrengine::path_name(plans[k].p.kind));
                        // A mismatch does not stop the run: the timings are still printed and the
                        // exit code becomes 1.
                        ++failures;
                    }
                }
                std::vector<double> t_cv, t_plan[3];
                // Small images are run 20 times per reading to lengthen the timed interval; the
                // division by `repeat` turns it back into milliseconds per call.
                const int repeat = side <= 256 ? 20 : 1;
                // OpenCV and the plans take turns within each round, so a slow drift of the
                // machine's speed falls on all of them and not on one.
                for (int r = 0; r < rounds; ++r) {
                    auto start = std::chrono::steady_clock::now();
                    for (int i = 0; i < repeat; ++i) run_opencv();
                    t_cv.push_back(seconds_since(start) * 1e3 / repeat);
                    for (int k = 0; k < 3; ++k) {
                        if (k == 2 && !pairs_served) continue;
                        start = std::chrono::steady_clock::now();
                        for (int i = 0; i < repeat; ++i) run_ours(plans[k]);
                        t_plan[k].push_back(seconds_since(start) * 1e3 / repeat);
                    }
                }
                std::vector<double> ratio;
                // Divides times of the same round, so the printed spread shows how steady the
                // speedup is and not how steady the machine is.
                for (int r = 0; r < rounds; ++r) ratio.push_back(t_cv[r] / t_plan[0][r]);
                const double cv_ms = median(t_cv), pairs_ms = pairs_served ? median(t_plan[2]) : 0;
                std::printf("%-8s %-12s %5d  %-9s %10.3f %10.3f %10.3f %10.3f  %8.2f %8.2f %8.2f  %.2f\n", tc.name,
                            m.name.c_str(), side, zrengine::path_name(plans[0].p.kind), cv_ms, median(t_plan[0]),
                            median(t_plan[1]), pairs_ms, cv_ms / median(t_plan[0]), cv_ms / median(t_plan[1]),
                            pairs_served ? cv_ms / pairs_ms : 0.0, spread(ratio));
                std::fflush(stdout);
            }
        }
    return failures == 0 ? 0 : 1;
}
