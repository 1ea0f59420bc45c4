// SPDX-License-Identifier: BSD-3-Clause
// The format adapters: one reader per input format and one writer per output format, each over one library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.hpp"
#include "input_file.hpp"

namespace tool {

struct read_options {
    size_limit limit;    // a volume's pixels are those of all its planes
    int page = 0;        // TIFF: the page (directory) to read, from 0
    int channel = -1;    // -1: colour to gray, alpha ignored; otherwise the channel to keep, from 0
    bool volume = false; // TIFF: every page, one plane each (the other formats give one plane)
};

// How a volume's planes are ordered: ImageJ's hyperstack order, channels fastest, then slices, then
// frames. A stack without an ImageJ description is slices only.
struct plane_order {
    int64_t channels = 1, slices = 1, frames = 1;
};

struct decoded_image {
    image pixels;
    std::string format;  // "PNG", "JPEG", "TIFF", "PGM" or "PPM"
    int bits = 8;        // bits per sample in the file
    std::vector<std::string> notes;
    std::string description;  // TIFF: an ImageJ ImageDescription (first page), kept for the output
    plane_order order;        // of pixels.depth planes
};

// Each reader starts after the bytes that identified its format (the PNG signature, the two bytes of
// a PNM magic number); the JPEG and TIFF readers are given those bytes back. Every failure throws
// tool_error with the file's name and the reason, and a declared size beyond the limit is refused
// before any pixel is decoded.
decoded_image read_png(input_file &in, const read_options &options);
decoded_image read_jpeg(input_file &in, const unsigned char *magic, size_t magic_size, const read_options &options);
decoded_image read_tiff(input_file &in, const read_options &options);
decoded_image read_pnm(input_file &in, bool colour, const read_options &options);

// What a writer is given: extents, samples per pixel and the sample format of the rows it asks for.
enum class sample_kind { unsigned_int, signed_int, real };
struct raster_layout {
    int64_t width = 0, height = 0;
    int channels = 1;  // 1 gray or 3 RGB
    int bits = 8;      // 8, 16 or 32
    sample_kind kind = sample_kind::unsigned_int;
    int64_t pages = 1;        // TIFF only: pages of height rows each, written one after another
    std::string description;  // TIFF only: the first page's ImageDescription, when not empty
};
// Fills row y (width * channels samples in the machine's byte order), from 0 to height * pages;
// rows are asked for in order.
using row_source = std::function<void(int64_t y, unsigned char *row)>;

// Writers throw tool_error naming the file when it cannot be written. PNG: 8 or 16 bits, gray or RGB,
// at the given zlib level; JPEG: 8 bits, gray or RGB, at the given quality (1 to 100); TIFF: gray
// 8/16-bit unsigned, 16-bit signed or 32-bit float, deflate, one page or many; PGM: gray 8 or 16 bits, maxval 255 or 65535.
void write_png(const std::string &path, const raster_layout &layout, const row_source &rows, int level);
void write_jpeg(const std::string &path, const raster_layout &layout, const row_source &rows, int quality);
void write_tiff(const std::string &path, const raster_layout &layout, const row_source &rows);
void write_pgm(const std::string &path, const raster_layout &layout, const row_source &rows);

}  // namespace tool
