// SPDX-License-Identifier: BSD-3-Clause
// zrm_morph against OpenCV's cv::dilate / cv::erode on the 2-D grid: sizes, types, masks and
// threads, interleaved round by round, every result checked bit-equal to OpenCV's before it is
// timed. scripts/bench -p opencv runs it; bench/opencv_grid_table.py makes the tables.
//
//   zrmorph_opencv_grid [--size 256,2048,8192] [--type uint8,uint16,int16,float32,float64]
//                       [--mask NAME,...] [--op dilate,erode] [--threads 1,auto] [--filter REGEX]
//                       [--rounds 7] [--sample-ms 20] [--budget-s 60] [--min-rounds 3]
//                       [--json FILE] [--list]
//
// Each list defaults to all its values, except --op (dilate); the masks are the standard grid
// (bench/grid_masks.hpp) and disk63. --filter keeps the cases whose name op/type/mask/size/threads
// (e.g. dilate/float32/disk2/2048/1) it matches. A case is timed in rounds; a round runs ours and
// OpenCV's once each (ours first in even rounds, OpenCV first in odd ones), the cases of a
// (size, type, threads, op) group in a new random order each round. A sample is the median of as
// many calls as fill about --sample-ms (1 to 1000 calls, counted apart for each contender). A case
// whose round would take more than --budget-s / --rounds runs fewer rounds, at least --min-rounds
// (large masks on 8192^2, where OpenCV's calls take seconds). A case whose ratio OpenCV / ours of
// the medians lands in [0.97, 1.0) is measured again with twice the rounds, and that figure counts.
// threads 1 is zrm_options::threads = 1 and cv::setNumThreads(1); auto is ZRM_THREADS_AUTO and
// OpenCV's own default count. Pin the process (taskset) for one-thread figures. One JSON line per
// case goes to --json (appended) and one summary line to stdout; a result that differs from
// OpenCV's is reported and the exit status is 1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_images.hpp"
#include "grid_masks.hpp"
#include "zrmorph.h"

namespace {

using zrmorph_bench::bench_mask;

struct settings {
    std::vector<std::string> sizes{"256", "2048", "8192"}, types{"uint8", "uint16", "int16", "float32", "float64"};
    std::vector<std::string> masks, ops{"dilate"}, threads{"1", "auto"};
    std::string filter, json;
    int rounds = 7, min_rounds = 3;
    double sample_ms = 20, budget_s = 60;
    bool list = false;
};

template <class T> struct element;
template <> struct element<uint8_t> { static constexpr zrm_type id = ZRM_UINT8; static constexpr int cv = CV_8U; };
template <> struct element<uint16_t> { static constexpr zrm_type id = ZRM_UINT16; static constexpr int cv = CV_16U; };
template <> struct element<int16_t> { static constexpr zrm_type id = ZRM_INT16; static constexpr int cv = CV_16S; };
template <> struct element<float> { static constexpr zrm_type id = ZRM_FLOAT32; static constexpr int cv = CV_32F; };
template <> struct element<double> { static constexpr zrm_type id = ZRM_FLOAT64; static constexpr int cv = CV_64F; };

template <class T>
void fill_source(std::vector<T> &values, uint32_t seed) {
    values = zrmorph_bench::random_image<T>(values.size(), seed);
}

struct one_case {
    std::string name;
    const bench_mask *mask;
    cv::Mat kernel;
    cv::Point anchor;
    int calls[2] = {1, 1}, rounds = 0;
    std::vector<double> samples[2];  // seconds per call: [0] ours, [1] OpenCV
    bool remeasured = false;
    double ratio() const;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
double one_case::ratio() const { return median(samples[1]) / median(samples[0]); }

// The ignore border's identity, which OpenCV takes as its constant border: the type's lowest value
// for dilation, highest for erosion, and -inf / +inf for the float types.
template <class T>
double identity(bool dilate) {
    if constexpr (std::is_floating_point_v<T>)
        return dilate ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return dilate ? double(std::numeric_limits<T>::lowest()) : double(std::numeric_limits<T>::max());
}

// Our dilation reads f(x - p + ax, y - q + ay) and OpenCV's f(x + p - ax', y + q - ay'): OpenCV gets
// the mask rotated by 180 degrees and the reflected anchor; erosion takes the mask as it is.
void set_kernel(one_case &c, bool dilate) {
    const bench_mask &m = *c.mask;
    cv::Mat given(m.height, m.width, CV_8U, const_cast<uint8_t *>(m.cells.data()));
    const int ax = (m.width - 1) / 2, ay = (m.height - 1) / 2;
    if (dilate) {
        cv::flip(given, c.kernel, -1);
        c.anchor = cv::Point(m.width - 1 - ax, m.height - 1 - ay);
    } else {
        c.kernel = given.clone();
        c.anchor = cv::Point(ax, ay);
    }
}

template <class T>
struct group {
    int64_t side;
    bool dilate, one_thread;
    std::vector<T> src, dst[2];

    void ours(const one_case &c, T *out) const {
        const int64_t step = side * int64_t(sizeof(T));
        const zrm_image s{const_cast<T *>(src.data()), side, side, step, element<T>::id};
        const zrm_image d{out, side, side, step, element<T>::id};
        const zrm_mask m{c.mask->cells.data(), c.mask->width, c.mask->height};
        zrm_options o;
        zrm_options_init(&o);
        o.threads = one_thread ? 1 : ZRM_THREADS_AUTO;
        if (zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &s, &d, &m, &o) != ZRM_OK) {
            std::fprintf(stderr, "opencv_grid: zrm_morph refused %s\n", c.name.c_str());
            std::exit(2);
        }
    }
    void theirs(const one_case &c, T *out) const {
        const int n = static_cast<int>(side);
        const cv::Mat in(n, n, element<T>::cv, const_cast<T *>(src.data()));
        cv::Mat result(n, n, element<T>::cv, out);
        const cv::Scalar border = cv::Scalar::all(identity<T>(dilate));
        if (dilate) cv::dilate(in, result, c.kernel, c.anchor, 1, cv::BORDER_CONSTANT, border);
        else cv::erode(in, result, c.kernel, c.anchor, 1, cv::BORDER_CONSTANT, border);
        CV_Assert(result.data == reinterpret_cast<uchar *>(out));
    }
    // One sample of one contender: the median of its calls' seconds.
    double sample(const one_case &c, int who) {
        std::vector<double> t(size_t(c.calls[who]));
        for (double &s : t) {
            const auto began = std::chrono::steady_clock::now();
            who == 0 ? ours(c, dst[0].data()) : theirs(c, dst[1].data());
            s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        }
        return median(t);
    }
};

// Runs every contender once, compares the bits, and sets the calls per sample and the rounds from
// the times of those first calls. False when the results differ.
template <class T>
bool check_and_plan(group<T> &g, one_case &c, const settings &s) {
    double first[2];
    std::fill(g.dst[0].begin(), g.dst[0].end(), T(1));
    std::fill(g.dst[1].begin(), g.dst[1].end(), T(2));
    for (int who = 0; who < 2; ++who) first[who] = g.sample(c, who);
    if (std::memcmp(g.dst[0].data(), g.dst[1].data(), g.dst[0].size() * sizeof(T)) != 0) return false;
    double round_s = 0;
    for (int who = 0; who < 2; ++who) {
        c.calls[who] = int(std::clamp(std::ceil(s.sample_ms * 1e-3 / std::max(first[who], 1e-7)), 1.0, 1000.0));
        round_s += c.calls[who] * first[who];
    }
    const int fit = int(s.budget_s / std::max(round_s, 1e-9));
    c.rounds = std::max(std::min(s.rounds, fit), s.min_rounds);
    return true;
}

// Rounds of every case in turn, in a new random order each round.
template <class T>
void run_rounds(group<T> &g, std::vector<one_case *> &cases, int rounds, std::mt19937 &rng) {
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(cases.begin(), cases.end(), rng);
        for (one_case *c : cases) {
            if (r >= c->rounds) continue;
            const int first = r % 2;
            const double a = g.sample(*c, first), b = g.sample(*c, 1 - first);
            c->samples[first].push_back(a);
            c->samples[1 - first].push_back(b);
        }
    }
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string list_json(const std::vector<double> &v) {
    std::ostringstream out;
    out.precision(6);
    for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
    return "[" + out.str() + "]";
}

void report(const one_case &c, const std::string &key_json, const settings &s, const std::string &load_before) {
    const double ratio = c.ratio();
    std::printf("%-40s ours %10.4f ms  opencv %10.4f ms  opencv/ours %7.3f%s  (%d rounds%s)\n", c.name.c_str(),
                1e3 * median(c.samples[0]), 1e3 * median(c.samples[1]), ratio, ratio < 1.0 ? " BEHIND" : "",
                int(c.samples[0].size()), c.remeasured ? ", measured again" : "");
    std::fflush(stdout);
    if (s.json.empty()) return;
    std::ofstream out(s.json, std::ios::app);
    out << "{" << key_json << ",\"ours\":" << list_json(c.samples[0]) << ",\"opencv\":" << list_json(c.samples[1])
        << ",\"calls\":[" << c.calls[0] << "," << c.calls[1] << "],\"ratio\":" << ratio
        << ",\"remeasured\":" << (c.remeasured ? "true" : "false") << ",\"load_before\":\"" << load_before
        << "\",\"load_after\":\"" << load() << "\",\"opencv_version\":\"" << CV_VERSION << "\"}\n";
}

// One group: the cases of one size, type, thread mode and operation. False when a result differed.
template <class T>
bool run_group(const settings &s, const std::string &type, int64_t side, const std::string &threads, bool dilate,
               const std::vector<bench_mask> &masks) {
    const std::string op = dilate ? "dilate" : "erode";
    const std::regex filter(s.filter);
    std::vector<one_case> cases;
    for (const bench_mask &m : masks) {
        std::string name = op + "/" + type + "/" + m.name + "/" + std::to_string(side) + "/" + threads;
        if (!std::regex_search(name, filter)) continue;
        cases.emplace_back();
        cases.back().name = name;
        cases.back().mask = &m;
    }
    if (cases.empty()) return true;
    if (s.list) {
        for (const one_case &c : cases) std::printf("%s\n", c.name.c_str());
        return true;
    }
    const std::string load_before = load();
    group<T> g{side, dilate, threads == "1", std::vector<T>(size_t(side * side)), {}};
    fill_source(g.src, uint32_t(side) * 16 + uint32_t(element<T>::id));
    for (auto &d : g.dst) d.assign(g.src.size(), T(0));
    cv::setNumThreads(g.one_thread ? 1 : -1);
    bool same = true;
    std::vector<one_case *> timed;
    for (one_case &c : cases) {
        set_kernel(c, dilate);
        if (check_and_plan(g, c, s)) timed.push_back(&c);
        else {
            std::printf("%-40s DIFFERS from OpenCV: not timed\n", c.name.c_str());
            same = false;
        }
    }
    std::mt19937 rng(uint32_t(side) + uint32_t(element<T>::id) * 7 + (dilate ? 0 : 1));
    run_rounds(g, timed, s.rounds, rng);
    // Close calls are measured again, with twice the rounds, before they count either way.
    std::vector<one_case *> close;
    for (one_case *c : timed)
        if (c->ratio() >= 0.97 && c->ratio() < 1.0) {
            for (auto &v : c->samples) v.clear();
            c->rounds *= 2;
            c->remeasured = true;
            close.push_back(c);
        }
    run_rounds(g, close, 2 * s.rounds, rng);
    std::sort(timed.begin(), timed.end(), [&](const one_case *a, const one_case *b) { return a->mask < b->mask; });
    for (const one_case *c : timed) {
        const std::string key = "\"op\":\"" + op + "\",\"type\":\"" + type + "\",\"mask\":\"" + c->mask->name +
                                "\",\"size\":" + std::to_string(side) + ",\"threads\":\"" + threads + "\"";
        report(*c, key, s, load_before);
    }
    return same;
}

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

bool parse(int argc, char **argv, settings &s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") { s.list = true; continue; }
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--size") s.sizes = split(v);
        else if (a == "--type") s.types = split(v);
        else if (a == "--mask") s.masks = split(v);
        else if (a == "--op") s.ops = split(v);
        else if (a == "--threads") s.threads = split(v);
        else if (a == "--filter") s.filter = v;
        else if (a == "--json") s.json = v;
        else if (a == "--rounds") s.rounds = std::atoi(v.c_str());
        else if (a == "--min-rounds") s.min_rounds = std::atoi(v.c_str());
        else if (a == "--sample-ms") s.sample_ms = std::atof(v.c_str());
        else if (a == "--budget-s") s.budget_s = std::atof(v.c_str());
        else return false;
    }
    s.min_rounds = std::min(s.min_rounds, s.rounds);
    return s.rounds >= 1 && s.min_rounds >= 1 && s.sample_ms > 0 && s.budget_s > 0;
}

}  // namespace

int main(int argc, char **argv) {
    settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr, "usage: see the top of bench/opencv_grid.cpp\n");
        return 2;
    }
    std::vector<bench_mask> masks;
    for (bench_mask &m : zrmorph_bench::standard_grid()) masks.push_back(std::move(m));
    masks.push_back(zrmorph_bench::disk(63));
    if (!s.masks.empty())
        masks.erase(std::remove_if(masks.begin(), masks.end(), [&](const bench_mask &m) {
                        return std::find(s.masks.begin(), s.masks.end(), m.name) == s.masks.end();
                    }), masks.end());
    if (masks.size() < s.masks.size()) {
        std::fprintf(stderr, "opencv_grid: an unknown mask among %zu names (see --list)\n", s.masks.size());
        return 2;
    }
    bool same = true;
    for (const std::string &size : s.sizes)
        for (const std::string &threads : s.threads)
            for (const std::string &type : s.types)
                for (const std::string &op : s.ops) {
                    const int64_t side = std::atoll(size.c_str());
                    const bool dilate = op == "dilate";
                    if (side < 1 || side > 65536 || (!dilate && op != "erode") || (threads != "1" && threads != "auto")) {
                        std::fprintf(stderr, "opencv_grid: unknown size, operation or threads: %s %s %s\n",
                                     size.c_str(), op.c_str(), threads.c_str());
                        return 2;
                    }
                    if (type == "uint8") same &= run_group<uint8_t>(s, type, side, threads, dilate, masks);
                    else if (type == "uint16") same &= run_group<uint16_t>(s, type, side, threads, dilate, masks);
                    else if (type == "int16") same &= run_group<int16_t>(s, type, side, threads, dilate, masks);
                    else if (type == "float32") same &= run_group<float>(s, type, side, threads, dilate, masks);
                    else if (type == "float64") same &= run_group<double>(s, type, side, threads, dilate, masks);
                    else {
                        std::fprintf(stderr, "opencv_grid: unknown type %s\n", type.c_str());
                        return 2;
                    }
                }
    return same ? 0 : 1;
}
