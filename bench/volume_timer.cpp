// SPDX-License-Identifier: BSD-3-Clause
// Times dilations of volumes on request, for bench/volume_bench.py, which interleaves them round by
// round with scipy.ndimage in its own process. Contenders: nd (zrm_morph_array, ignore border),
// slices (a baseline over the 2-D C API: every z-plane dilated by every 2-D section of the mask,
// the maximum over the sections), itk (GrayscaleDilateImageFilter, one thread, when built with
// ITK) and memcpy (the volume copied in slabs of planes, one per thread: the memory floor).
//
// Requests, one a line on stdin, answered on stdout (a line each, "error ..." when refused):
//   volume NAME TYPE D H W PATH      loads a raw C-order volume (uint8, uint16, float32), and a
//                                    destination of its size
//   mask NAME D H W PATH|box         a footprint: raw bytes (nonzero: on) or a box of its extents
//   time CONTENDER VOLUME MASK THREADS CALLS   each call's nanoseconds
//   save CONTENDER VOLUME MASK THREADS PATH    runs once and writes the result raw
//   peak CONTENDER VOLUME MASK THREADS         bytes of peak resident memory above the process's
//                                              resident memory just before one call
//   algorithm VOLUME MASK            the algorithm ITK's filter picks for the footprint
//   quit
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "zrmorph.h"

#if ZRMORPH_BENCH_WITH_ITK
#include "itkFlatStructuringElement.h"
#include "itkGrayscaleDilateImageFilter.h"
#include "itkImage.h"
#include "itkMultiThreaderBase.h"
#endif

namespace {

struct volume {
    zrm_type type;
    int64_t d, h, w;
    size_t elem;
    std::vector<unsigned char> src, dst;
    size_t voxels() const { return size_t(d * h * w); }
};

struct footprint {
    int64_t d, h, w;
    bool box;
    std::vector<uint8_t> cells;  // C order; all on for a box
};

bool read_file(const std::string &path, void *data, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    return in.read(static_cast<char *>(data), std::streamsize(bytes)) && size_t(in.gcount()) == bytes;
}

bool type_of(const std::string &name, zrm_type *type, size_t *elem) {
    if (name == "uint8") *type = ZRM_UINT8, *elem = 1;
    else if (name == "uint16") *type = ZRM_UINT16, *elem = 2;
    else if (name == "float32") *type = ZRM_FLOAT32, *elem = 4;
    else return false;
    return true;
}

zrm_array array_of(const volume &v, const unsigned char *data) {
    zrm_array a{};
    a.data = const_cast<unsigned char *>(data);
    a.type = v.type;
    a.rank = 3;
    a.extent[0] = v.d, a.extent[1] = v.h, a.extent[2] = v.w;
    a.stride[2] = int64_t(v.elem), a.stride[1] = v.w * int64_t(v.elem), a.stride[0] = v.h * v.w * int64_t(v.elem);
    return a;
}

bool run_nd(volume &v, const footprint &f, int threads) {
    const zrm_array s = array_of(v, v.src.data()), d = array_of(v, v.dst.data());
    zrm_array_mask m{};
    m.cells = f.box ? nullptr : f.cells.data();
    m.kind = f.box ? ZRM_MASK_BOX : ZRM_MASK_CELLS;
    m.rank = 3;
    m.extent[0] = f.d, m.extent[1] = f.h, m.extent[2] = f.w;
    zrm_array_options o;
    zrm_array_options_init(&o);
    o.threads = threads;
    return zrm_morph_array(ZRM_DILATE, &s, &d, &m, &o) == ZRM_OK;
}

// dst = max(dst, other) over n elements of E.
template <class E>
void take_max(unsigned char *dst, const unsigned char *other, size_t n) {
    E *a = reinterpret_cast<E *>(dst);
    const E *b = reinterpret_cast<const E *>(other);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] > a[i] ? b[i] : a[i];
}

template <class E>
void fill_lowest(unsigned char *dst, size_t n) {
    E *a = reinterpret_cast<E *>(dst);
    std::fill(a, a + n, std::is_floating_point_v<E> ? -std::numeric_limits<E>::infinity() : std::numeric_limits<E>::lowest());
}

// Dilation reflects the mask: output plane z takes section p (of the mask's d) of source plane
// z + a - p, a = (d - 1) / 2, as zrm_morph reflects each section within its plane.
bool run_slices(volume &v, const footprint &f, int threads) {
    const size_t plane = size_t(v.h * v.w), plane_bytes = plane * v.elem;
    std::vector<unsigned char> temp(plane_bytes);
    auto each = [&](auto op) {
        switch (v.type) {
            case ZRM_UINT8: op(uint8_t{}); break;
            case ZRM_UINT16: op(uint16_t{}); break;
            default: op(float{}); break;
        }
    };
    each([&](auto e) { fill_lowest<decltype(e)>(v.dst.data(), v.voxels()); });
    zrm_options o;
    zrm_options_init(&o);
    o.threads = threads;
    const int64_t a = (f.d - 1) / 2;
    for (int64_t p = 0; p < f.d; ++p) {
        const uint8_t *section = f.cells.data() + size_t(p * f.h * f.w);
        if (std::none_of(section, section + f.h * f.w, [](uint8_t c) { return c != 0; })) continue;
        const zrm_mask m{section, f.w, f.h};
        for (int64_t z = std::max<int64_t>(0, p - a); z < std::min<int64_t>(v.d, v.d + p - a); ++z) {
            const zrm_image s{v.src.data() + size_t(z + a - p) * plane_bytes, v.w, v.h, v.w * int64_t(v.elem), v.type};
            const zrm_image t{temp.data(), v.w, v.h, v.w * int64_t(v.elem), v.type};
            if (zrm_morph(ZRM_DILATE, &s, &t, &m, &o) != ZRM_OK) return false;
            each([&](auto e) { take_max<decltype(e)>(v.dst.data() + size_t(z) * plane_bytes, temp.data(), plane); });
        }
    }
    return true;
}

// The volume in slabs of planes, one per thread, each started for the call.
bool run_memcpy(volume &v, int threads) {
    const int n = std::max(1, threads);
    const size_t plane_bytes = size_t(v.h * v.w) * v.elem, per = size_t(v.d + n - 1) / size_t(n);
    auto copy = [&](int t) {
        const size_t z0 = std::min(size_t(v.d), per * size_t(t)), z1 = std::min(size_t(v.d), z0 + per);
        std::memcpy(v.dst.data() + z0 * plane_bytes, v.src.data() + z0 * plane_bytes, (z1 - z0) * plane_bytes);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < n; ++t) pool.emplace_back(copy, t);
    copy(0);
    for (auto &th : pool) th.join();
    return true;
}

#if ZRMORPH_BENCH_WITH_ITK
using kernel = itk::FlatStructuringElement<3>;

// The footprint as ITK's kernel: a box by its radius (which ITK may decompose), else cell by
// cell; ITK's neighbourhoods run x fastest, as the C-order cells do. ITK's dilation reads the
// kernel as it is, where scipy's and ours reflect it: it is given the reflected cells.
kernel itk_kernel(const footprint &f) {
    kernel::RadiusType radius;
    radius[0] = itk::SizeValueType(f.w / 2), radius[1] = itk::SizeValueType(f.h / 2), radius[2] = itk::SizeValueType(f.d / 2);
    if (f.box) return kernel::Box(radius);
    kernel k;
    k.SetRadius(radius);
    for (size_t i = 0; i < k.Size(); ++i) k[i] = f.cells[k.Size() - 1 - i] != 0;
    return k;
}

template <class E>
using itk_dilation = itk::GrayscaleDilateImageFilter<itk::Image<E, 3>, itk::Image<E, 3>, kernel>;

template <class E>
typename itk_dilation<E>::Pointer itk_filter(volume &v, const footprint &f) {
    using image = itk::Image<E, 3>;
    auto in = image::New();
    typename image::SizeType size;
    size[0] = itk::SizeValueType(v.w), size[1] = itk::SizeValueType(v.h), size[2] = itk::SizeValueType(v.d);
    in->SetRegions(typename image::RegionType(size));
    in->GetPixelContainer()->SetImportPointer(reinterpret_cast<E *>(v.src.data()), v.voxels(), false);
    auto filter = itk_dilation<E>::New();
    filter->SetInput(in);
    filter->SetKernel(itk_kernel(f));
    filter->SetNumberOfWorkUnits(1);
    return filter;
}

// What a call of ITK's filter does besides the dilation: nothing (timed), copy its output into the
// destination (saved), or only tell the algorithm it picked.
enum class itk_call { time, save, algorithm };

template <class E>
bool run_itk_typed(volume &v, const footprint &f, itk_call call, std::string *algorithm) {
    auto filter = itk_filter<E>(v, f);
    if (call == itk_call::algorithm) {
        std::ostringstream name;
        name << filter->GetAlgorithm();
        *algorithm = name.str().substr(name.str().rfind(':') + 1);  // BASIC, HISTO, ANCHOR or VHGW
        return true;
    }
    filter->Update();
    if (call == itk_call::save) std::memcpy(v.dst.data(), filter->GetOutput()->GetBufferPointer(), v.voxels() * sizeof(E));
    return true;
}

bool run_itk(volume &v, const footprint &f, itk_call call, std::string *algorithm = nullptr) {
    switch (v.type) {
        case ZRM_UINT8: return run_itk_typed<uint8_t>(v, f, call, algorithm);
        case ZRM_UINT16: return run_itk_typed<uint16_t>(v, f, call, algorithm);
        default: return run_itk_typed<float>(v, f, call, algorithm);
    }
}
#endif

// One call of the contender; a saved call leaves the result in v.dst.
bool run(const std::string &contender, volume &v, const footprint &f, int threads, bool save = false) {
    if (contender == "nd") return run_nd(v, f, threads);
    if (contender == "slices") return run_slices(v, f, threads);
    if (contender == "memcpy") return run_memcpy(v, threads);
#if ZRMORPH_BENCH_WITH_ITK
    if (contender == "itk") return threads == 1 && run_itk(v, f, save ? itk_call::save : itk_call::time);
#endif
    (void)save;
    return false;
}

// VmRSS or VmHWM of this process, in bytes.
int64_t status_bytes(const char *field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
    return -1;
}

// Peak resident memory above the resident memory before one call: the peak is reset first.
int64_t peak_above_baseline(const std::string &contender, volume &v, const footprint &f, int threads) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = status_bytes("VmRSS:");
    if (!run(contender, v, f, threads)) return -1;
    return status_bytes("VmHWM:") - before;
}

}  // namespace

int main() {
#if ZRMORPH_BENCH_WITH_ITK
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
#endif
    std::map<std::string, volume> volumes;
    std::map<std::string, footprint> masks;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, name, contender, path;
        in >> verb;
        std::ostringstream answer;
        bool ok = false;
        if (verb == "quit") break;
        if (verb == "volume") {
            std::string type;
            volume v{};
            in >> name >> type >> v.d >> v.h >> v.w >> path;
            ok = type_of(type, &v.type, &v.elem) && v.d > 0 && v.h > 0 && v.w > 0;
            if (ok) {
                v.src.resize(v.voxels() * v.elem);
                v.dst.assign(v.src.size(), 0);  // faulted in, as a caller's buffer would be
                ok = read_file(path, v.src.data(), v.src.size());
            }
            if (ok) volumes[name] = std::move(v), answer << "ok";
        } else if (verb == "mask") {
            footprint f{};
            in >> name >> f.d >> f.h >> f.w >> path;
            ok = f.d > 0 && f.h > 0 && f.w > 0;
            f.box = path == "box";
            f.cells.assign(size_t(f.d * f.h * f.w), 1);
            if (ok && !f.box) ok = read_file(path, f.cells.data(), f.cells.size());
            if (ok) masks[name] = std::move(f), answer << "ok";
        } else if (verb == "time" || verb == "save" || verb == "peak" || verb == "algorithm") {
            std::string vname, mname;
            int threads = 1, calls = 1;
            if (verb == "algorithm") in >> vname >> mname;
            else in >> contender >> vname >> mname >> threads;
            if (verb == "time") in >> calls;
            if (verb == "save") in >> path;
            const auto v = volumes.find(vname);
            const auto m = masks.find(mname);
            ok = v != volumes.end() && m != masks.end() && calls >= 1;
            if (ok && verb == "time") {
                for (int k = 0; k < calls && ok; ++k) {
                    const auto began = std::chrono::steady_clock::now();
                    ok = run(contender, v->second, m->second, threads);
                    const auto took = std::chrono::steady_clock::now() - began;
                    answer << (k ? " " : "") << std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
                }
            } else if (ok && verb == "save") {
                ok = run(contender, v->second, m->second, threads, true);
                std::ofstream out(path, std::ios::binary);
                const std::vector<unsigned char> &result = v->second.dst;
                ok = ok && out.write(reinterpret_cast<const char *>(result.data()), std::streamsize(result.size()));
                if (ok) answer << "ok";
            } else if (ok && verb == "peak") {
                const int64_t bytes = peak_above_baseline(contender, v->second, m->second, threads);
                ok = bytes >= 0;
                answer << bytes;
            } else if (ok) {
#if ZRMORPH_BENCH_WITH_ITK
                std::string algorithm;
                ok = run_itk(v->second, m->second, itk_call::algorithm, &algorithm);
                answer << algorithm;
#else
                ok = false;
#endif
            }
        }
        std::printf("%s\n", ok ? answer.str().c_str() : ("error " + line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
