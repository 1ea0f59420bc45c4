// SPDX-License-Identifier: BSD-3-Clause
// Checking a PNG's chunk structure and declared size before a decoder sees any of it.
#pragma once

#include <cstdint>
#include <vector>

#include "input_file.hpp"

namespace demo {

struct png_header {
    uint64_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
};

// The bytes of the image's rows as stored before compression, each with its filter byte.
uint64_t png_raw_bytes(const png_header &header);

// Reads the chunks after the 8-byte signature, which the caller has read and checked, up to and with
// IEND; bytes after IEND are left unread. The result starts with the signature. Refused, with the
// reason: a chunk length of 2^31 or more or past the end of the file, a chunk type other than four
// letters, a first chunk other than a valid IHDR, extents beyond the limit, no IDAT, no IEND, and
// more bytes than the declared image can need (its raw rows, a quarter more for chunk framing and
// deflate, and 64 MiB for other chunks; at most 2^31 - 1 bytes in all, the decoder's bound).
std::vector<unsigned char> read_png_chunks(input_file &in, const size_limit &limit, png_header &header);

}  // namespace demo
