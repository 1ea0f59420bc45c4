// SPDX-License-Identifier: BSD-3-Clause
// The engine's plans as the tests see them, for test programs that link the engine (zrmorph_engine):
// the plan Init makes for an image and mask, and image widths that cross its strips. The test
// program's engine reads the same switches (environment or in-process) as the library it tests,
// so its plans are the library's.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/engine.hpp"

namespace zrtest {

template <class T>
zrengine::plan plan_for(zrengine::extents roi, const uint8_t *mask, zrengine::extents mask_size) {
    constexpr zrengine::element_type element = zrengine::element_traits<T>::id;
    int64_t spec_bytes = 0, work_bytes = 0;
    if (!zrengine::plan_buffer_sizes(element, roi, mask_size, &spec_bytes, &work_bytes))
        throw std::runtime_error("the engine refuses the buffers of this image and mask");
    std::vector<uint8_t> spec(static_cast<size_t>(spec_bytes)), work(static_cast<size_t>(work_bytes));
    zrengine::prepare_plan(element, roi, mask, mask_size, spec.data(), work.data());
    zrengine::plan header;
    if (!zrengine::read_plan(spec.data(), element, &header)) throw std::runtime_error("the prepared plan is not sealed");
    return header;
}

// Strips of an image `width` columns wide under a plan (the engine's strips are the plan's
// strip width, capped at the image's).
inline int strips_of(int width, const zrengine::plan &header) {
    return header.kind == zrengine::path::empty ? 1 : (width + header.strip_width - 1) / header.strip_width;
}

// The fewest strips that either operation's plan cuts a width x height image into.
template <class T>
int fewest_strips(int width, int height, const std::vector<uint8_t> &mask, int mw, int mh) {
    const std::vector<uint8_t> reflected(mask.rbegin(), mask.rend());
    const int erosion = strips_of(width, plan_for<T>({width, height}, mask.data(), {mw, mh}));
    const int dilation = strips_of(width, plan_for<T>({width, height}, reflected.data(), {mw, mh}));
    return erosion < dilation ? erosion : dilation;
}

// The width of an image of `height` rows that a mw x mh mask cuts into `strips` strips or more,
// the last one partial, as the entry points call the platform library: the mask as it is for
// erosion and reflected for dilation, whose plans may differ. extra_columns (1 .. the strip
// width - 1) says how far into its last strip the image reaches.
template <class T>
int width_crossing_strips(int height, const std::vector<uint8_t> &mask, int mw, int mh, int strips,
                          int extra_columns) {
    const std::vector<uint8_t> reflected(mask.rbegin(), mask.rend());
    // The widest strip of either plan on an image `columns` wide.
    auto widest_strip = [&](int columns) {
        int widest = 1;
        for (const std::vector<uint8_t> *cells : {&mask, &reflected}) {
            const zrengine::plan header = plan_for<T>({columns, height}, cells->data(), {mw, mh});
            if (header.kind != zrengine::path::empty && header.strip_width > widest) widest = header.strip_width;
        }
        return widest;
    };
    // From an image wide enough never to cap the strips. A narrower image may be planned with
    // another path (one whose search pays only on larger images) and wider strips: then twice as
    // wide, until both plans cut it into enough strips.
    int width = (strips - 1) * widest_strip(1 << 24) + extra_columns;
    for (int tries = 0; tries < 8 && fewest_strips<T>(width, height, mask, mw, mh) < strips; ++tries) width *= 2;
    return width;
}

}  // namespace zrtest
