// SPDX-License-Identifier: BSD-3-Clause
// The N-D engine on one thread: dilation of a cube of side S by balls and cubes, in ns per voxel,
// against a memcpy of the same array timed in the same rounds (medians of interleaved rounds).
//
//   zrmorph_volume_bench [--side S] [--rounds N] [--type uint8|float32] [--filter NAME] [--parts P]
//                        [--border nearest|constant|reflect]
//
// --parts runs each call as P parts of the plan's split, one after another, on one thread; the
// border mode (nearest unless given) is that of every axis.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/volume.hpp"

namespace {

using zrengine::element_type;

// `side` is the extent along each axis, except axis 0 when `depth` is set. Cells, when given, are
// in C order with x fastest.
struct mask_case {
    std::string name;
    int32_t side;
    std::vector<uint8_t> cells;  // empty: a box by its extents
    int32_t depth = 0;           // a box's extent along axis 0 when not its side
};

mask_case ball(int32_t r) {
    // An odd side puts the centre on a cell. Radius 1 gives 27 cells with 7 on: the centre and its
    // six face neighbours.
    const int32_t side = 2 * r + 1;
    mask_case m{"ball" + std::to_string(r), side, std::vector<uint8_t>(size_t(side) * side * side)};
    size_t i = 0;
    for (int z = -r; z <= r; ++z)
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) m.cells[i++] = uint8_t(x * x + y * y + z * z <= r * r);
    return m;
}

// The empty cell list is what makes plan_for describe the mask as a box.
mask_case cube(int32_t side) { return {"cube" + std::to_string(side), side, {}}; }

// A box of `depth` planes of side x side, by its extents.
mask_case slab(int32_t depth, int32_t side) {
    // box1x31 is a single plane of 31 x 31; box31x1 is a line of 31 voxels along axis 0.
    return {"box" + std::to_string(depth) + "x" + std::to_string(side), side, {}, depth};
}

struct options {
    int32_t side = 256;
    int rounds = 3;
    std::string type = "all";
    std::string filter;
    int32_t parts = 1;
    std::string border = "nearest";
};

options parse(int argc, char **argv) {
    options o;
    // Reads the arguments as pairs, so a last one without a partner is not looked at. An unknown
    // option is reported and skipped with its value; std::stoi throws on text that is not a
    // number, which ends the program.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--side") o.side = std::stoi(value);
        else if (key == "--rounds") o.rounds = std::stoi(value);
        else if (key == "--type") o.type = value;
        else if (key == "--filter") o.filter = value;
        else if (key == "--parts") o.parts = std::stoi(value);
        else if (key == "--border") o.border = value;
        else std::fprintf(stderr, "unknown option %s\n", key.c_str());
    }
    return o;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `problem.mask.cells` points into the mask_case the plan was made from, so that mask must stay
// alive and unchanged as long as the problem is used. `split` is read from `spec` and gives the
// units that run_type divides into parts.
struct planned {
    zrengine::volume_problem problem{};
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::volume_split split{};
    double plan_seconds = 0;
};

zrengine::border_mode mode_of(const std::string &name) {
    if (name == "constant") return zrengine::border_mode::constant;
    if (name == "reflect") return zrengine::border_mode::reflect;
    // Names other than the two above, misspelled ones included, select nearest.
    return zrengine::border_mode::nearest;
}

planned plan_for(element_type element, int32_t side, const mask_case &m, zrengine::border_mode mode) {
    planned p;
    p.problem.element = element;
    p.problem.array.rank = p.problem.mask.size.rank = 3;
    for (int a = 0; a < 3; ++a) {
        p.problem.array.extent[a] = side;
        // Depth replaces the side on axis 0 alone: slab(1, 31) becomes extents 1, 31, 31, while a
        // cube or ball has depth 0 and keeps its side on all three.
        p.problem.mask.size.extent[a] = a == 0 && m.depth > 0 ? m.depth : m.side;
        p.problem.border[a] = mode;
    }
    p.problem.mask.kind = m.cells.empty() ? zrengine::mask_kind::box : zrengine::mask_kind::cells;
    p.problem.mask.cells = m.cells.empty() ? nullptr : m.cells.data();
    p.problem.at = zrengine::default_volume_anchors(p.problem.mask.size);
    int64_t spec_bytes = 0, work_bytes = 0;
    if (!zrengine::volume_buffer_sizes(p.problem, &spec_bytes, &work_bytes)) std::fprintf(stderr, "no sizes for %s\n", m.name.c_str());
    p.spec.resize(size_t(spec_bytes));
    // Writing the zeros touches the scratch memory here, before the clock starts, so its first
    // page faults do not count as planning time.
    p.work.assign(size_t(work_bytes), 0);
    // Times the planning call alone; sizing, allocation and reading the split back stay outside.
    const auto start = std::chrono::steady_clock::now();
    zrengine::prepare_volume_plan(p.problem, p.spec.data(), p.work.data());
    p.plan_seconds = seconds_since(start);
    zrengine::read_volume_plan(p.spec.data(), element, &p.split);
    return p;
}

void run_type(const options &o, element_type element, const char *type_name, const std::vector<mask_case> &masks) {
    const int32_t bytes = zrengine::element_bytes(element);
    // Widened before multiplying: a side of 2048 already makes 2^33 voxels.
    const int64_t voxels = int64_t(o.side) * o.side * o.side;
    std::vector<unsigned char> src(size_t(voxels * bytes)), dst(src.size()), copy(src.size());
    std::mt19937 rng(1);
    for (size_t i = 0; i < src.size(); i += size_t(bytes)) {
        // Whole numbers from 0 to 999, which float holds exactly. This draw is made for uint8 as
        // well, whose bytes come from the second draw. That branch writes one byte per element, so
        // it suits one-byte types alone.
        const float f = float(rng() % 1000);
        if (element == element_type::f32) std::memcpy(&src[i], &f, 4);
        else src[i] = uint8_t(rng());
    }
    // Byte steps for axes 0, 1 and 2: plane, row, element. Side 256 in float32 gives 262144, 1024
    // and 4.
    zrengine::volume_view s{src.data(), {int64_t(o.side) * o.side * bytes, int64_t(o.side) * bytes, bytes}};
    zrengine::volume_target d{dst.data(), {s.step[0], s.step[1], s.step[2]}};
    std::vector<planned> plans;
    for (const mask_case &m : masks) plans.push_back(plan_for(element, o.side, m, mode_of(o.border)));
    std::vector<std::vector<double>> ours(masks.size()), floor(masks.size());
    const unsigned char border[8] = {};
    for (int round = 0; round < o.rounds; ++round)
        for (size_t k = 0; k < masks.size(); ++k) {
            auto start = std::chrono::steady_clock::now();
            // Copies into a buffer of its own, leaving `dst` to the dilation.
            std::memcpy(copy.data(), src.data(), src.size());
            floor[k].push_back(seconds_since(start));
            planned &p = plans[k];
            start = std::chrono::steady_clock::now();
            for (int32_t part = 0; part < o.parts; ++part) {
                // Each part ends where the next begins, so together they cover all units once: 10
                // units in 4 parts give 0-2, 2-5, 5-7 and 7-10. With more parts than units some
                // ranges are empty. The 64-bit product keeps units * part from overflowing.
                const int32_t first = int32_t(int64_t(p.split.units) * part / o.parts);
                const int32_t end = int32_t(int64_t(p.split.units) * (part + 1) / o.parts);
                // The parts can share one work buffer because they run one after another.
                zrengine::run_volume_plan(zrengine::operation::dilate, element, p.spec.data(), s, d, first, end, border,
                                          p.work.data());
            }
            ours[k].push_back(seconds_since(start));
        }
    for (size_t k = 0; k < masks.size(); ++k) {
        // The medians are taken separately, so the printed ratio is a ratio of medians. At side
        // 256, a median of 0.1 s is 5.96 ns per voxel; the plan time is a single measurement.
        const double t = median(ours[k]), f = median(floor[k]);
        std::printf("| %s | %s | %.2f | %.1f | %.1f | %.1f |\n", type_name, masks[k].name.c_str(), t * 1e9 / double(voxels),
                    t / f, plans[k].plan_seconds * 1e3, double(plans[k].work.size()) / (1 << 20));
    }
}

}  // namespace

int main(int argc, char **argv) {
    const options o = parse(argc, argv);
    std::vector<mask_case> masks;
    // The filter must equal a whole name; if none does, the table has its heading and no rows.
    for (mask_case m : {ball(1), ball(3), ball(7), ball(15), cube(3), cube(15), cube(31), slab(1, 31), slab(31, 1), slab(1, 3)})
        if (o.filter.empty() || m.name == o.filter) masks.push_back(m);
    std::printf("Dilation of %d^3 on one thread, target %s, %d parts, %s border; medians of %d rounds\n\n", o.side,
                zrengine::active_target(), o.parts, o.border.c_str(), o.rounds);
    std::printf("| type | mask | ns per voxel | ours / memcpy | plan ms | work MiB |\n|---|---|---:|---:|---:|---:|\n");
    if (o.type == "all" || o.type == "uint8") run_type(o, element_type::u8, "uint8", masks);
    if (o.type == "all" || o.type == "float32") run_type(o, element_type::f32, "float32", masks);
    return 0;
}
