// SPDX-License-Identifier: BSD-3-Clause
// Checking a PNG's chunk structure and declared size before a decoder sees any of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "input_file.hpp"

namespace tool {

struct png_header {
    uint64_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
};

// The bytes of the image's rows as stored before compression, each with its filter byte.
uint64_t png_raw_bytes(const png_header &header);

// Receives the file's bytes in order, from the signature to IEND, a block at a time; the header is
// filled in (and checked) from the first call after the signature on.
using png_bytes_fn = std::function<void(const unsigned char *data, size_t size, const png_header &header)>;

// Reads the chunks after the 8-byte signature, which the caller has read and checked, up to and with
// IEND; bytes after IEND are left unread. Each chunk is checked before any of its data is passed on,
// and only one block is held at a time, so memory does not grow with the file. Refused, with the
// reason: a chunk length of 2^31 or more or past the end of the file, a chunk type other than four
// letters, a first chunk other than a valid IHDR, extents beyond the limit, a regular file too short
// to inflate to the declared rows, no IDAT, no IEND, and more bytes than the declared image can need
// (its raw rows, a quarter more for chunk framing and deflate, and 64 MiB for other chunks).
void read_png_chunks(input_file &in, const size_limit &limit, const png_bytes_fn &consume);

}  // namespace tool
