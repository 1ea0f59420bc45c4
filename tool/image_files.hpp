// SPDX-License-Identifier: BSD-3-Clause
// Image files by name: the input's format from its first bytes, the output's from its name.
#pragma once

#include <optional>
#include <string>

#include "conversions.hpp"
#include "formats.hpp"

namespace tool {

// PNG, JPEG, TIFF, PGM or PPM by signature; throws tool_error (exit 1) naming the file and the reason.
decoded_image read_image(const std::string &path, const read_options &options);

enum class file_format { png, jpeg, tiff, pgm };
// From the extension (.png, .jpg, .jpeg, .tif, .tiff, .pgm, any case); throws a usage error for any other name.
file_format output_format(const std::string &path);
// Whether the file can be created or replaced, asked before any work; throws tool_error (exit 1).
void check_writable(const std::string &path);
// Whether the format holds the type's range: PNG and PGM hold uint8 and uint16, JPEG uint8, TIFF all
// four; with scale every type is accepted (mapped by range to 16 bits, or to 8 bits for JPEG).
bool holds_type(file_format format, pixel_type type, bool scale);
// The type the format stores a result of this type as: its own in TIFF; uint16 for int16 and real32
// in PNG and PGM, mapped by range.
pixel_type stored_type(file_format format, pixel_type type);

struct write_options {
    bool scale = false;
    int png_level = 6;
    int jpeg_quality = 90;
    std::string description;  // TIFF: the first page's ImageDescription (an ImageJ stack's, kept), or none
};
// Writes img in the format its name gives (checked with holds_type first), a volume as a TIFF of a
// page per plane (other formats throw a usage error for more than one plane); real32 stored as uint16
// maps `range` (default: the image's finite range) onto 0 to 65535. A regular file, new or
// existing, is written to a temporary file beside it that replaces it (keeping an existing file's
// mode and owner) only once complete, so a failed write leaves no partial file and the old one
// intact; a target that is not a regular file (a pipe, a terminal, anything under /dev) is written
// directly.
void write_image(const std::string &path, const image &img, const write_options &options,
                 std::optional<real_range> range = std::nullopt);

}  // namespace tool
