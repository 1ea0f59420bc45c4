// SPDX-License-Identifier: BSD-3-Clause
// Times one case of the standard grid at a time on request, through the shipped libraries only, for
// drivers that interleave two builds (bench/grid_compare.py builds) or two faces in one process
// (bench/grid_compare.py faces). A case is face/type/operation/mask: face entry (the entry point),
// api (zrm_morph, one thread, default options otherwise), auto (zrm_morph with ZRM_THREADS_AUTO)
// or platform (real32 only: size query, Init and the operation of the platform library as the
// entry point drives them, without the entry point's infinity pass); float64 is served by api and
// auto alone. It links only the public headers, so that it builds against earlier revisions too.
//
//   face_timer [IMAGE_SIDE [CPU]]   with CPU, every call but auto's runs pinned to that CPU, and
//                                   auto's on every CPU the process started with
//
// Requests, one a line on stdin, answered on stdout:
//   list               the case names, one a line, then "end"
//   time CASE CALLS    CALLS calls of the case, each one's nanoseconds on one line
//   hash CASE          a hash of the case's result bits (equal results, equal hashes)
//   quit
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_images.hpp"
#include "grid_masks.hpp"
#include "zripp.h"
#include "zrmorph.h"
#include "zrmorphop.h"

namespace {

using zrmorph_bench::bench_mask;

int64_t image_side = 2048;

template <class T>
std::vector<T> make_source(uint32_t seed) {
    return zrmorph_bench::random_image<T>(uint64_t(image_side * image_side), seed);
}

template <class T> struct element;
template <> struct element<uint8_t> { static constexpr zrm_type id = ZRM_UINT8; static constexpr const char *name = "uint8"; };
template <> struct element<int16_t> { static constexpr zrm_type id = ZRM_INT16; static constexpr const char *name = "int16"; };
template <> struct element<uint16_t> { static constexpr zrm_type id = ZRM_UINT16; static constexpr const char *name = "uint16"; };
template <> struct element<float> { static constexpr zrm_type id = ZRM_FLOAT32; static constexpr const char *name = "real32"; };
template <> struct element<double> { static constexpr zrm_type id = ZRM_FLOAT64; static constexpr const char *name = "float64"; };

void entry(bool dilate, const uint8_t *s, const double *i, const uint8_t *m, const double *ms, uint8_t *d) { (dilate ? dilate_uint8_ipp : erode_uint8_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const int16_t *s, const double *i, const uint8_t *m, const double *ms, int16_t *d) { (dilate ? dilate_int16_ipp : erode_int16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const uint16_t *s, const double *i, const uint8_t *m, const double *ms, uint16_t *d) { (dilate ? dilate_uint16_ipp : erode_uint16_ipp)(s, i, m, ms, d); }
void entry(bool dilate, const float *s, const double *i, const uint8_t *m, const double *ms, float *d) { (dilate ? dilate_real32_ipp : erode_real32_ipp)(s, i, m, ms, d); }

// The platform library's stages for real32 as the entry point runs them: the mask reflected for
// dilation, the border the finite extreme that never wins.
bool platform_real32(bool dilate, const float *src, const bench_mask &m, float *dst) {
    std::vector<uint8_t> cells(m.cells);
    if (dilate) std::reverse(cells.begin(), cells.end());
    const zripp_size roi{int(image_side), int(image_side)}, extent{m.width, m.height};
    int spec_size = 0, buffer_size = 0;
    if (ippiMorphologyBorderGetSize_32f_C1R(roi, extent, &spec_size, &buffer_size) != zripp_ok) return false;
    uint8_t *spec_bytes = ippsMalloc_8u(spec_size), *buffer = ippsMalloc_8u(buffer_size);
    auto *spec = reinterpret_cast<zripp_morph_spec *>(spec_bytes);
    bool ok = spec_bytes != nullptr && buffer != nullptr &&
              ippiMorphologyBorderInit_32f_C1R(roi, cells.data(), extent, spec, buffer) == zripp_ok;
    const int step = int(image_side) * int(sizeof(float));
    if (ok)
        ok = (dilate ? ippiDilateBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, -FLT_MAX, spec, buffer)
                     : ippiErodeBorder_32f_C1R(src, step, dst, step, roi, zripp_border_const, FLT_MAX, spec, buffer)) ==
             zripp_ok;
    ippsFree(buffer);
    ippsFree(spec_bytes);
    return ok;
}

struct request {
    std::string face, type, op, mask;
};

bool parse(const std::string &name, request *r) {
    std::istringstream in(name);
    return std::getline(in, r->face, '/') && std::getline(in, r->type, '/') && std::getline(in, r->op, '/') &&
           std::getline(in, r->mask) && (r->op == "dilate" || r->op == "erode");
}

// One call of the case; false when the case does not exist or the call was refused.
template <class T>
bool call(const request &r, const bench_mask &m, const std::vector<T> &src, std::vector<T> &dst) {
    const bool dilate = r.op == "dilate";
    if (r.face == "entry") {
        if constexpr (std::is_same_v<T, double>) {
            return false;  // no entry point serves float64
        } else {
            const double is[2] = {double(image_side), double(image_side)}, ms[2] = {double(m.width), double(m.height)};
            entry(dilate, src.data(), is, m.cells.data(), ms, dst.data());
            return true;
        }
    }
    if (r.face == "api" || r.face == "auto") {
        const int64_t step = image_side * int64_t(sizeof(T));
        const zrm_image s{const_cast<T *>(src.data()), image_side, image_side, step, element<T>::id};
        const zrm_image d{dst.data(), image_side, image_side, step, element<T>::id};
        const zrm_mask zm{m.cells.data(), m.width, m.height};
        zrm_options o;
        zrm_options_init(&o);
        o.threads = r.face == "auto" ? ZRM_THREADS_AUTO : 1;
        return zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &s, &d, &zm, &o) == ZRM_OK;
    }
    if constexpr (std::is_same_v<T, float>)
        if (r.face == "platform") return platform_real32(dilate, src.data(), m, dst.data());
    return false;
}

template <class T>
struct images {
    std::vector<T> src, dst;
    explicit images(uint32_t seed) : src(make_source<T>(seed)), dst(src.size(), T(1)) {}
};

// Each type's images, made on first use.
template <class T>
images<T> &images_of(uint32_t seed) {
    static images<T> made(seed);
    return made;
}

// The CPUs that calls run on: one CPU for the one-thread faces, all the process started with for auto.
int pinned_cpu = -1;
cpu_set_t every_cpu;
void place(const std::string &face) {
    if (pinned_cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(pinned_cpu, &one);
    sched_setaffinity(0, sizeof(cpu_set_t), face == "auto" ? &every_cpu : &one);
}

uint64_t fnv1a(const void *data, size_t bytes) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t *>(data)[i]) * 1099511628211ull;
    return h;
}

template <class T>
bool serve(const std::string &verb, const request &r, const bench_mask &m, images<T> &im, int calls) {
    place(r.face);
    if (verb == "hash") {
        std::fill(im.dst.begin(), im.dst.end(), T(1));
        if (!call(r, m, im.src, im.dst)) return false;
        std::printf("%016llx\n", static_cast<unsigned long long>(fnv1a(im.dst.data(), im.dst.size() * sizeof(T))));
        return true;
    }
    std::string line;
    for (int k = 0; k < calls; ++k) {
        const auto began = std::chrono::steady_clock::now();
        if (!call(r, m, im.src, im.dst)) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
        line += (k ? " " : "") + std::to_string(ns.count());
    }
    std::printf("%s\n", line.c_str());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) image_side = std::atoll(argv[1]);
    if (argc > 2) pinned_cpu = std::atoi(argv[2]);
    if (image_side < 64 || image_side > 16384 || argc > 3 || (argc > 2 && pinned_cpu < 0)) {
        std::fprintf(stderr, "usage: face_timer [IMAGE_SIDE from 64 to 16384 [CPU]]\n");
        return 2;
    }
    sched_getaffinity(0, sizeof(cpu_set_t), &every_cpu);
    const std::vector<bench_mask> masks = zrmorph_bench::standard_grid();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, name;
        int calls = 1;
        in >> verb >> name >> calls;
        if (verb == "quit") break;
        if (verb == "list") {
            for (const std::string face : {"entry", "api", "auto", "platform"})
                for (const std::string type : {"uint8", "int16", "uint16", "real32", "float64"})
                    for (const char *op : {"dilate", "erode"})
                        for (const bench_mask &m : masks)
                            if ((face != "platform" || type == "real32") && (type != "float64" || face == "api" || face == "auto"))
                                std::printf("%s/%s/%s/%s\n", face.c_str(), type.c_str(), op, m.name.c_str());
            std::printf("end\n");
            std::fflush(stdout);
            continue;
        }
        request r;
        const auto m = std::find_if(masks.begin(), masks.end(), [&](const bench_mask &b) { return parse(name, &r) && b.name == r.mask; });
        bool ok = (verb == "time" || verb == "hash") && calls >= 1 && m != masks.end();
        if (ok) {
            if (r.type == "uint8") ok = serve(verb, r, *m, images_of<uint8_t>(2049), calls);
            else if (r.type == "int16") ok = serve(verb, r, *m, images_of<int16_t>(2050), calls);
            else if (r.type == "uint16") ok = serve(verb, r, *m, images_of<uint16_t>(2051), calls);
            else if (r.type == "real32") ok = serve(verb, r, *m, images_of<float>(2052), calls);
            else if (r.type == "float64") ok = serve(verb, r, *m, images_of<double>(2053), calls);
            else ok = false;
        }
        if (!ok) std::printf("error %s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
