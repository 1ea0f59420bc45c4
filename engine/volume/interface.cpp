// SPDX-License-Identifier: BSD-3-Clause
// The engine's N-D interface (volume.hpp) over the geometry, the planning of sections and the
// runs of parts; and the seal of N-D plans.
#include <cstring>

#include "../engine.hpp"
#include "record.hpp"
#include "run.hpp"

namespace zrengine {

namespace {

constexpr uint64_t volume_magic = 0x7a72766f6c756d65ull;

// Adds 63 and clears the low six bits: address 100 becomes 128, and 128 stays 128. At most 63
// bytes are skipped, which the extra 64 in the geometry's work_bytes covers.
unsigned char *aligned(uint8_t *p) {
    return reinterpret_cast<unsigned char *>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// The record comes by value, so clearing its checksum changes only this copy. Sealing and checking
// both hash the field as 0, since a checksum cannot cover itself.
uint64_t record_checksum(volume_record r) {
    r.checksum = 0;
    unsigned char bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    return bytes_checksum(bytes, sizeof bytes);
}

// The record's counts agree with its byte counts: only then are its arrays read.
bool record_is_whole(const volume_record &r) {
    // used_bytes must reach past the record, or the body length that volume_is_sealed derives from
    // it would be negative.
    if (r.section_count < 0 || r.run_count < 0 || r.used_bytes < int64_t(sizeof r) || r.used_bytes > r.spec_bytes) return false;
    const int64_t arrays = runs_at(r) + int64_t(r.run_count) * int64_t(sizeof(outer_run));
    // With no runs, a stream_run of -1 still passes, as -1 < 0.
    return arrays <= r.used_bytes && r.stream_run < r.run_count;
}

}  // namespace

// Must come after the last write to the plan. The body is hashed first because the record's own
// checksum also covers body_checksum and magic.
void seal_volume(unsigned char *spec) {
    volume_record r;
    std::memcpy(&r, spec, sizeof r);
    r.magic = volume_magic;
    r.body_checksum = bytes_checksum(spec + sizeof r, r.used_bytes - int64_t(sizeof r));
    r.checksum = record_checksum(r);
    std::memcpy(spec, &r, sizeof r);
}

bool volume_is_sealed(const unsigned char *spec, element_type element, volume_record *out) {
    // The copy is made before any check, so *out is overwritten even when the result is false.
    std::memcpy(out, spec, sizeof *out);
    const volume_record &r = *out;
    if (r.magic != volume_magic || r.element != element || r.checksum != record_checksum(r) || !record_is_whole(r))
        return false;
    // Hashed last: the length comes from used_bytes, which is relied on only once the record's
    // checksum and counts have passed.
    return r.body_checksum == bytes_checksum(spec + sizeof r, r.used_bytes - int64_t(sizeof r));
}

bool volume_buffer_sizes(const volume_problem &problem, int64_t *spec_bytes, int64_t *work_bytes) {
    volume_geometry g;
    if (!volume_geometry_of(problem, &g)) return false;
    // The geometry never looks at the cells pointer, so it is checked here; a box may leave it
    // null.
    if (problem.mask.kind == mask_kind::cells && problem.mask.cells == nullptr) return false;
    *spec_bytes = g.spec_bytes;
    *work_bytes = g.work_bytes;
    return true;
}

void prepare_volume_plan(const volume_problem &problem, void *spec, uint8_t *work) {
    volume_geometry g;
    // The result is not looked at: the problem must be one that volume_buffer_sizes accepted, or g
    // holds no geometry to plan from.
    volume_geometry_of(problem, &g);
    auto *bytes = static_cast<unsigned char *>(spec);
    build_volume_plan(problem, g, bytes, aligned(work));
    seal_volume(bytes);
}

namespace {

// The sealed record, and each section's 2-D plan record into plans (when not null).
bool read_all(const void *spec, element_type element, volume_record *r, plan *plans) {
    const auto *bytes = static_cast<const unsigned char *>(spec);
    if (!volume_is_sealed(bytes, element, r)) return false;
    for (int32_t s = 0; s < r->section_count; ++s) {
        volume_section sec;
        std::memcpy(&sec, bytes + sections_at() + s * int64_t(sizeof sec), sizeof sec);
        plan p;
        // The 2-D plan must start behind the runs and its record must end within used_bytes before
        // read_plan looks at it.
        if (sec.spec_at < runs_at(*r) || sec.spec_at + int64_t(sizeof(plan)) > r->used_bytes ||
            !read_plan(bytes + sec.spec_at, element, &p))
            return false;
        if (plans) plans[s] = p;
    }
    return true;
}

}  // namespace

bool read_volume_plan(const void *spec, element_type element, volume_split *out) {
    volume_record r;
    if (!read_all(spec, element, &r, nullptr)) return false;
    *out = r.split;
    return true;
}

bool run_volume_plan(operation op, element_type element, const void *spec, const volume_view &src,
                     const volume_target &dst, int32_t first, int32_t end, const void *border_value, uint8_t *work) {
    if (op != operation::erode && op != operation::dilate) return false;
    volume_record r;
    unsigned char *w = aligned(work);
    // The record first, for the geometry that places the plan records in the work buffer.
    if (!volume_is_sealed(static_cast<const unsigned char *>(spec), element, &r)) return false;
    volume_geometry g;
    // Also bounds the section and run counts by the capacities the work buffer was sized for, so
    // the copies below fit.
    if (!geometry_of_record(r, &g)) return false;
    auto *plans = reinterpret_cast<plan *>(w + g.work_plans_at);
    if (!read_all(spec, element, &r, plans)) return false;
    if (first < 0 || first > end || end > r.split.units) return false;
    // An empty part succeeds without touching dst, but only after the plan and range have been
    // checked.
    if (first == end) return true;
    // The arrays are read from an aligned copy: the spec may lie at any address.
    const auto *bytes = static_cast<const unsigned char *>(spec);
    auto *sections = reinterpret_cast<volume_section *>(w + g.work_arrays_at);
    // The runs follow the sections directly, as in the spec: with 3 sections of 16 bytes they
    // start 48 bytes on.
    auto *runs = reinterpret_cast<outer_run *>(sections + r.section_count);
    std::memcpy(sections, bytes + sections_at(), size_t(runs_at(r) - sections_at()));
    std::memcpy(runs, bytes + runs_at(r), size_t(r.run_count) * sizeof(outer_run));
    const run_inputs in{r,
                        g,
                        op,
                        bytes,
                        sections,
                        runs,
                        plans,
                        src,
                        dst,
                        border_value,
                        w};
    run_volume_part(in, first, end);
    return true;
}

}  // namespace zrengine
