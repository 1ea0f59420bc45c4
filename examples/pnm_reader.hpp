// SPDX-License-Identifier: BSD-3-Clause
// Reading binary PGM (P5) and PPM (P6) files by netpbm's rules, without a third-party decoder.
#pragma once

#include <string>
#include <vector>

#include "gray_image.hpp"
#include "input_file.hpp"

namespace demo {

// Reads the header after the two magic bytes and then exactly the raster it declares; bytes after the
// raster (netpbm's further images) are left unread. Extents are 1 to 2^31 - 1 and must fit the limit,
// maxval is 1 to 65535 and no sample may exceed it. A maxval below 256 gives an 8-bit image, a larger
// one a 16-bit image; other maxvals than 255 and 65535 are scaled to the full range, rounded to the
// nearest sample, as netpbm's depth conversions do. Throws demo_error naming the file and the reason.
gray_image read_pnm(input_file &in, bool colour, const size_limit &limit, std::vector<std::string> &notes);

}  // namespace demo
