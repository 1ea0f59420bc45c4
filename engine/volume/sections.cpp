// SPDX-License-Identifier: BSD-3-Clause
// N-D planning: the mask's sections over its outer offsets within reach, equal ones found once,
// their runs along the innermost outer axis, each distinct section's 2-D plan, and the split.
#include <algorithm>
#include <cstring>

#include "../engine.hpp"
#include "../planner/planner.hpp"
#include "record.hpp"

namespace zrengine {

namespace {

// A distinct section while planning: where its cells start in the mask, and their hash.
struct found_section {
    int64_t cells_at;
    uint64_t hash;
};

struct section_finder {
    const volume_problem &pr;
    const volume_geometry &g;
    int64_t section_cells;  // bytes of one section
    int32_t *table;         // open addressing over hashes: section index + 1, 0 for none
    uint64_t table_mask;
    found_section *found;
    int32_t count;
    outer_run *runs;        // in the order found
    int32_t run_count;

    const uint8_t *cells(int64_t at) const { return pr.mask.cells + at; }

    // The distinct section equal to the one at `at`, added when it is new.
    int32_t section_of(int64_t at) {
        const uint64_t hash = bytes_checksum(cells(at), section_cells);
        for (uint64_t slot = hash & table_mask;; slot = (slot + 1) & table_mask) {
            const int32_t index = table[slot] - 1;
            if (index < 0) {
                found[count] = found_section{at, hash};
                table[slot] = ++count;
                return count - 1;
            }
            if (found[index].hash == hash && std::memcmp(cells(found[index].cells_at), cells(at), size_t(section_cells)) == 0)
                return index;
        }
    }
};

// Byte offset in the mask of the section at outer mask coordinates coord.
int64_t section_offset(const volume_problem &pr, const volume_geometry &g, const int32_t *coord) {
    int64_t flat = 0;
    for (int32_t a = 0; a < g.outer_rank; ++a) flat = flat * pr.mask.size.extent[a] + coord[a];
    return flat * int64_t(g.section.width) * g.section.height;
}

// Steps coord (axes 0 .. axes - 1) through the box first[a] .. first[a] + size[a] - 1, the last
// axis fastest; false past the end.
bool next_in_box(int32_t *coord, const int32_t *first, const int32_t *size, int32_t axes) {
    for (int32_t a = axes - 1; a >= 0; --a) {
        if (++coord[a] < first[a] + size[a]) return true;
        coord[a] = first[a];
    }
    return false;
}

// Whether any on-cell lies outside the reach of the outer axes.
bool cells_beyond_reach(const volume_problem &pr, const volume_geometry &g) {
    if (pr.mask.kind == mask_kind::box) {
        for (int32_t a = 0; a < g.outer_rank; ++a)
            if (g.reach_size[a] != pr.mask.size.extent[a]) return true;
        return false;
    }
    int32_t coord[max_outer_rank] = {}, first[max_outer_rank] = {}, size[max_outer_rank];
    for (int32_t a = 0; a < g.outer_rank; ++a) size[a] = pr.mask.size.extent[a];
    const int64_t cells = int64_t(g.section.width) * g.section.height;
    do {
        bool inside = true;
        for (int32_t a = 0; a < g.outer_rank; ++a)
            inside = inside && coord[a] >= g.reach_first[a] && coord[a] < g.reach_first[a] + g.reach_size[a];
        if (!inside && any_on(pr.mask.cells + section_offset(pr, g, coord), cells)) return true;
    } while (next_in_box(coord, first, size, g.outer_rank));
    return false;
}

// The runs of equal non-empty sections along the innermost outer axis, line by line.
void find_section_runs(section_finder &f) {
    const volume_geometry &g = f.g;
    const int32_t last = g.outer_rank - 1;
    int32_t coord[max_outer_rank] = {};
    for (int32_t a = 0; a < g.outer_rank; ++a) coord[a] = g.reach_first[a];
    do {
        outer_run *open = nullptr;
        int64_t previous = -1;
        for (int32_t k = 0; k < g.reach_size[last]; ++k) {
            coord[last] = g.reach_first[last] + k;
            const int64_t at = section_offset(f.pr, g, coord);
            if (!any_on(f.cells(at), f.section_cells)) {
                open = nullptr;
                continue;
            }
            if (open != nullptr && std::memcmp(f.cells(previous), f.cells(at), size_t(f.section_cells)) == 0) {
                ++open->length;
            } else {
                open = &f.runs[f.run_count++];
                *open = outer_run{};
                std::memcpy(open->coord, coord, sizeof coord);
                open->length = 1;
                open->section = f.section_of(at);
            }
            previous = at;
        }
        coord[last] = g.reach_first[last];
    } while (last > 0 && next_in_box(coord, g.reach_first, g.reach_size, last));
}

// A box: one section on a run over every line of offsets within reach.
void box_runs(section_finder &f) {
    const volume_geometry &g = f.g;
    const int32_t last = g.outer_rank - 1;
    int32_t coord[max_outer_rank] = {};
    for (int32_t a = 0; a < g.outer_rank; ++a) coord[a] = g.reach_first[a];
    f.count = 1;
    f.found[0] = found_section{0, 0};
    do {
        outer_run &r = f.runs[f.run_count++];
        r = outer_run{};
        std::memcpy(r.coord, coord, sizeof coord);
        r.length = g.reach_size[last];
        r.section = 0;
    } while (last > 0 && next_in_box(coord, g.reach_first, g.reach_size, last));
}

// The split: rank 1 in one part; else the first of the axes before the last with at least
// split_min_units indices (the outermost in slabs, the rows of the planes last), or failing that
// the longest of them.
constexpr int32_t split_min_units = 64;

volume_split split_of(const volume_record &r, const volume_geometry &g, int32_t stream_length) {
    if (r.rank == 1) return volume_split{0, 1, 0};
    int32_t axis = -1;
    for (int32_t a = 0; a <= r.rank - 2 && axis < 0; ++a)
        if (r.extent[a] >= split_min_units) axis = a;
    if (axis < 0)
        for (int32_t a = 0; a <= r.rank - 2; ++a)
            if (axis < 0 || r.extent[a] > r.extent[axis]) axis = a;
    // What a part recomputes beyond its range: the rows a 2-D band reads around it, or a running
    // extreme's first block along the innermost outer axis.
    int32_t overlap = 0;
    if (axis == r.rank - 2) overlap = g.section.height - 1;
    else if (axis == g.outer_rank - 1 && r.stream_run >= 0) overlap = stream_length - 1;
    return volume_split{axis, r.extent[axis], overlap};
}

void fill_record(const volume_problem &pr, const volume_geometry &g, volume_record *r) {
    *r = volume_record{};
    r->element = pr.element;
    r->rank = pr.array.rank;
    r->kind = pr.mask.kind;
    for (int32_t a = 0; a < r->rank; ++a) {
        r->extent[a] = pr.array.extent[a];
        r->mask_extent[a] = pr.mask.size.extent[a];
        r->erode_anchor[a] = pr.at.erode[a];
        r->dilate_anchor[a] = pr.at.dilate[a];
        r->border[a] = pr.border[a];
    }
    r->spec_bytes = g.spec_bytes;
    r->stream_run = -1;
}

}  // namespace

void build_volume_plan(const volume_problem &pr, const volume_geometry &g, unsigned char *spec, unsigned char *work) {
    volume_record r;
    fill_record(pr, g, &r);
    // Scratch over the work's planes: the distinct sections, the runs as found, the hash table
    // (at most four slots per section) and the sections in the spec's order.
    unsigned char *scratch = work + g.work_planes_at;
    const int64_t capacity = std::max(g.section_capacity, g.run_capacity);
    const bool box = pr.mask.kind == mask_kind::box;
    uint64_t table_size = 1;
    while (table_size < uint64_t(2 * g.section_capacity)) table_size <<= 1;
    auto *found = reinterpret_cast<found_section *>(scratch);
    auto *found_runs = reinterpret_cast<outer_run *>(scratch + 16 * capacity);
    auto *table = reinterpret_cast<int32_t *>(scratch + 48 * capacity);
    auto *sections = reinterpret_cast<volume_section *>(scratch + 64 * capacity);
    section_finder f{pr, g, int64_t(g.section.width) * g.section.height, table, table_size - 1, found, 0, found_runs, 0};
    if (!box) std::memset(table, 0, table_size * sizeof(int32_t));
    if (box) {
        box_runs(f);
    } else if (g.outer_rank == 0) {
        if (any_on(pr.mask.cells, f.section_cells)) {
            f.found[f.count++] = found_section{0, 0};
            f.runs[f.run_count++] = outer_run{{}, 1, 0};
        }
    } else {
        find_section_runs(f);
    }
    r.beyond_reach = g.outer_rank > 0 && cells_beyond_reach(pr, g);
    r.section_count = f.count;
    r.run_count = f.run_count;
    // Zeroed first: the bytes the 2-D plans leave are sealed too, and a plan depends on its
    // arguments alone.
    const int64_t sub_stride = (g.sub_spec_bytes + 7) / 8 * 8;
    const int64_t specs_at = runs_at(r) + int64_t(r.run_count) * int64_t(sizeof(outer_run));
    r.used_bytes = specs_at + r.section_count * sub_stride;
    std::memset(spec, 0, size_t(r.used_bytes));

    // Runs by section, in the order found within each.
    for (int32_t s = 0; s < r.section_count; ++s) sections[s] = volume_section{specs_at + s * sub_stride, 0, 0};
    for (int32_t i = 0; i < f.run_count; ++i) ++sections[found_runs[i].section].run_count;
    for (int32_t s = 1; s < r.section_count; ++s)
        sections[s].first_run = sections[s - 1].first_run + sections[s - 1].run_count;
    for (int32_t s = 0; s < r.section_count; ++s) sections[s].run_count = 0;
    unsigned char *runs = spec + runs_at(r);
    int32_t longest = 0;
    for (int32_t i = 0; i < f.run_count; ++i) {
        volume_section &s = sections[found_runs[i].section];
        const int32_t at = s.first_run + s.run_count++;
        std::memcpy(runs + at * int64_t(sizeof(outer_run)), &found_runs[i], sizeof(outer_run));
        // The longest run long enough for a running extreme.
        if (g.outer_rank > 0 && found_runs[i].length >= stream_min_length && found_runs[i].length > longest) {
            longest = found_runs[i].length;
            r.stream_run = at;
        }
    }
    std::memcpy(spec + sections_at(), sections, size_t(r.section_count) * sizeof(volume_section));

    for (int32_t s = 0; s < r.section_count; ++s)
        prepare_plan(pr.element, g.plane, pr.mask.kind, box ? nullptr : pr.mask.cells + found[s].cells_at, g.section,
                     g.plane_anchors, g.plane_border, spec + sections[s].spec_at, work);
    r.split = split_of(r, g, longest);
    std::memcpy(spec, &r, sizeof r);
}

}  // namespace zrengine
