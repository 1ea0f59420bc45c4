// SPDX-License-Identifier: BSD-3-Clause
// The plane order a stack's ImageDescription declares (ImageJ's or OME's), checked against its pages.
#pragma once

#include <cstdint>
#include <string>

#include "formats.hpp"

namespace tool {

// Whether a TIFF ImageDescription is ImageJ's ("ImageJ=VERSION" on its first line).
bool is_imagej_description(const std::string &description);

// The order of `pages` planes as an ImageJ description gives it: its lines "images=N", "channels=C",
// "slices=Z" and "frames=T" (each 1 when missing; slices the page count when none of the three is
// given). Throws tool_error naming the file when images differs from the page count or C x Z x T
// from images, or a count is not a whole number above 0: the planes would then be misread.
plane_order imagej_order(const std::string &path, const std::string &description, int64_t pages);

// Whether a TIFF ImageDescription is OME-XML (it holds an "<OME" element).
bool is_ome_description(const std::string &description);

// The order of `pages` planes as the first Pixels element of OME-XML gives it: SizeC, SizeZ, SizeT
// (each 1 when missing; channels held as samples of each pixel when SizeZ x SizeT is the page
// count) in its DimensionOrder. Throws tool_error naming the file for several images, counts that
// are not the pages, and an order with channels, slices and frames (those above 1) in another
// sequence than channels fastest, then slices, then frames.
plane_order ome_order(const std::string &path, const std::string &description, int64_t pages);

}  // namespace tool
