// SPDX-License-Identifier: BSD-3-Clause
// The library calls the tool makes: operation names, options from the settings, one timed call.
#pragma once

#include <string>

#include "cli.hpp"
#include "formats.hpp"
#include "image.hpp"
#include "structuring_element.hpp"
#include "zrmorph.h"

namespace tool {

zrm_operation operation_code(const std::string &name);
// Border, value, threads, arithmetic and the element's anchor (explicit when it is not the default).
zrm_options library_options(const settings &chosen, const structuring_element &element);
// Runs op from src into dst (same type and extents); returns the milliseconds the call took.
// Throws tool_error with the library's message when the call fails.
double run_morphology(zrm_operation op, const image &src, image &dst, const structuring_element &element,
                      const zrm_options &options);
// The same on a volume through the library's array call: src's planes in `order` (channels and
// frames kept apart, each an axis the element does not reach along; the element's depth along the
// slices), the border on every axis, the element's anchor, and options' threads, arithmetic and
// progress (which counts elements). A 2-D element is one plane deep.
double run_volume_morphology(zrm_operation op, const image &src, const plane_order &order, image &dst,
                             const structuring_element &element, const zrm_options &options);
// The library's reconstruction of marker under mask (op ZRM_DILATE) or over it (ZRM_ERODE) into dst,
// all three of one type and extents (dst may be marker); the footprint's cells join each element to
// those at their offsets from its anchor, along the slices, rows and columns of `order`, as
// run_volume_morphology lays them out. The call runs on one thread; progress counts elements.
double run_reconstruction(zrm_operation op, const image &marker, const image &mask, const plane_order &order,
                          image &dst, const structuring_element &footprint, zrm_progress_fn progress, void *user);

}  // namespace tool
