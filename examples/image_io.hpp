// SPDX-License-Identifier: BSD-3-Clause
// Reading PNG and binary PGM/PPM files as gray images, and writing the demo's PNG and PGM outputs.
#pragma once

#include <string>
#include <vector>

#include "gray_image.hpp"
#include "input_file.hpp"

namespace demo {

// Reads an 8- or 16-bit PNG, PGM (P5) or PPM (P6) file. Colour becomes gray and alpha is dropped,
// and PGM/PPM samples are scaled to the full range, each with a line in notes. Throws demo_error,
// naming the file and the reason, for a missing, unreadable, unsupported or malformed file and for
// one that declares a size beyond the limit, before decoding it.
gray_image read_gray_image(const std::string &path, std::vector<std::string> &notes, const size_limit &limit = {});

// An 8-bit gray PNG: 16-bit images are reduced to their high byte.
void write_gray_png(const std::string &path, const gray_image &image);
// A 16-bit binary PGM keeps every bit of a 16-bit result.
void write_gray_pgm16(const std::string &path, const gray_image &image);
// An 8-bit RGB PNG, 3 bytes per pixel, row-major.
void write_rgb_png(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb);

}  // namespace demo
