// SPDX-License-Identifier: BSD-3-Clause
// Walks a PNG's chunk list: lengths, types, IHDR, IDAT and IEND, and the bytes the image may need.
#include "png_chunks.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "tool_error.hpp"

namespace tool {
namespace {

// Passes a PNG's bytes from an input to a consumer while checking the chunk structure around them.
// IHDR is read whole and parsed first, since its extents set the byte budget that later chunks are
// counted against. Each later chunk has its length, type and place in that budget checked from its
// 8-byte head, and then streams through one reused block. Neither CRCs nor compressed data are
// examined here; both go on to the consumer as they are. A failed check throws, so the walk
// returns normally only after IEND.
constexpr uint64_t max_chunk_length = (uint64_t(1) << 31) - 1;
constexpr uint64_t other_chunks_bytes = 64 << 20;  // text, colour profiles and other metadata
constexpr size_t block_bytes = 1 << 16;
// 258 bytes per 2 bits is 129 per bit, and 8 times that is 1032 per compressed byte.
constexpr uint64_t max_inflation = 1032;  // deflate's most: 258 bytes per 2 bits (1-bit length and distance codes)

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign bit of an int. The bytes 00 00 01 2C give 300.
uint32_t big_endian(const unsigned char *at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Zero marks an undefined colour type, and parse_header relies on that. Type 3 counts as one
// channel because each pixel is stored as a single palette index.
int channels_of(int colour_type) {
    switch (colour_type) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
    }
}

// Expects a colour type that channels_of accepts: the last line answers for 2, 4 and 6 but would
// also answer for an undefined one. That is why parse_header tests the colour type first.
bool depth_allowed(int colour_type, int depth) {
    if (colour_type == 0) return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if (colour_type == 3) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    return depth == 8 || depth == 16;
}

// The 13 bytes of IHDR: width, height, bit depth, colour type, compression, filter and interlace method.
png_header parse_header(const input_file &in, const unsigned char *data, const size_limit &limit) {
    // Throws and does not return, so each check below can assume that the earlier ones passed.
    auto fail = [&](const std::string &reason) { throw io_error(in.decode_error("PNG " + reason)); };
    png_header header;
    header.width = big_endian(data);
    header.height = big_endian(data + 4);
    header.bit_depth = data[8];
    header.colour_type = data[9];
    for (auto [name, value] : {std::pair{"width", header.width}, std::pair{"height", header.height}})
        if (value == 0 || value > max_chunk_length)
            fail(std::string(name) + " " + std::to_string(value) + " is out of range (1 to 2147483647)");
    if (!channels_of(header.colour_type)) fail("colour type " + std::to_string(header.colour_type) + " is not defined");
    if (!depth_allowed(header.colour_type, header.bit_depth))
        fail("bit depth " + std::to_string(header.bit_depth) + " is not allowed for colour type " +
             std::to_string(header.colour_type));
    if (data[10] != 0) fail("compression method " + std::to_string(data[10]) + " is not 0");
    if (data[11] != 0) fail("filter method " + std::to_string(data[11]) + " is not 0");
    if (data[12] > 1) fail("interlace method " + std::to_string(data[12]) + " is not 0 or 1");
    in.check_size(header.width, header.height, limit);
    return header;
}

uint64_t bytes_needed(const png_header &header) {
    // For 100 by 100 RGB at 8 bits, raw is 30100 and the quarter is 7525, so the budget is 37625
    // bytes plus the 64 MiB.
    const uint64_t raw = png_raw_bytes(header);  // interlaced rows add a little, within the quarter
    return raw + raw / 4 + other_chunks_bytes;
}

}  // namespace

uint64_t png_raw_bytes(const png_header &header) {
    // Rounds the row's bits up to whole bytes, then adds the filter byte. Ten 1-bit gray pixels
    // take (10 + 7) / 8 = 2 bytes, and 3 with the filter byte.
    const uint64_t row_bytes = (header.width * channels_of(header.colour_type) * header.bit_depth + 7) / 8 + 1;
    return row_bytes * header.height;
}

void read_png_chunks(input_file &in, const size_limit &limit, const png_bytes_fn &consume) {
    auto fail = [&](const std::string &reason) { throw io_error(in.decode_error("PNG " + reason)); };
    png_header header;
    // The caller has already taken the signature from the input, so the consumer gets it from the
    // constant. The header is still all zeros in this call.
    consume(png_signature, sizeof png_signature, header);
    // 25 is 4 bytes of length, 4 of type, 13 of data and 4 of CRC. A proper IHDR brings total to
    // exactly 33, which the budget test still lets through.
    uint64_t total = 8, allowed = 8 + 25;  // the signature and IHDR, until IHDR tells the image's size
    bool seen_header = false, seen_data = false;
    std::vector<unsigned char> block(block_bytes);
    for (;;) {
        unsigned char head[8];
        const size_t got = in.read(head, sizeof head);
        // No bytes at all means the input ended between two chunks; a partial head means it ended
        // within one.
        if (got == 0) fail(!seen_header ? "file has no IHDR chunk" : "file ends before its IEND chunk");
        if (got < sizeof head) fail("file ends inside a chunk header");
        const uint64_t length = big_endian(head);
        const std::string type(head + 4, head + 8);
        // Comes before the checks that quote the type, so their messages contain only letters.
        if (!std::all_of(head + 4, head + 8, is_letter)) fail("chunk type is not four letters");
        if (length > max_chunk_length)
            fail("chunk " + type + " declares " + std::to_string(length) + " bytes; a chunk holds less than 2^31");
        if (!seen_header && type != "IHDR") fail("file starts with chunk " + type + ", not IHDR");
        // The fixed ihdr buffer below has room for exactly this length, so the check must come
        // before that read.
        if (type == "IHDR" && length != 13) fail("IHDR chunk has " + std::to_string(length) + " bytes, not 13");
        // The head is already consumed, so what must remain is the data and its 4-byte CRC. When
        // the input cannot tell how much is left, the short reads below catch the same fault.
        if (in.remaining() && *in.remaining() < length + 4)
            fail("chunk " + type + " of " + std::to_string(length) + " bytes runs past the end of the file");
        // Counts framing too: an empty chunk still costs 12 bytes, so a long run of empty chunks
        // also uses up the budget.
        if (total + sizeof head + length + 4 > allowed)
            fail("file holds more data than a " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 " image can need (over " + std::to_string(allowed) + " bytes)");
        total += sizeof head + length + 4;
        // Refused before the chunk is passed on, so the consumer does not see an IEND without
        // image data before it.
        if (type == "IEND" && !seen_data) fail("file has no IDAT chunk");

        if (!seen_header) {
            unsigned char ihdr[8 + 13 + 4];
            std::copy(head, head + 8, ihdr);
            if (in.read(ihdr + 8, 13 + 4) < 13 + 4) fail("file ends inside its IHDR chunk");
            header = parse_header(in, ihdr + 8, limit);
            // From here on the budget is that of the declared image, replacing the 33 bytes that
            // covered only the start.
            allowed = bytes_needed(header);
            // Checked before any pixel memory is taken: fewer bytes than that cannot inflate to every row.
            const uint64_t raw = png_raw_bytes(header);
            // The division rounds up: 30100 raw bytes need at least 30 compressed ones, as 29
            // could give no more than 29928. Skipped when the remaining size is unknown.
            if (in.remaining() && *in.remaining() < (raw + max_inflation - 1) / max_inflation)
                fail("pixel data ends before the last row: the " + std::to_string(*in.remaining()) +
                     " bytes after IHDR cannot inflate to the " + std::to_string(raw) + " bytes of a " + std::to_string(header.width) +
                     "x" + std::to_string(header.height) + " image's rows");
            seen_header = true;
            // Head, data and CRC go on together, and only after parse_header has accepted them.
            consume(ihdr, sizeof ihdr, header);
        } else {
            consume(head, sizeof head, header);
            // The data and its CRC, passed on block by block.
            for (uint64_t left = length + 4; left > 0;) {
                // The minimum is taken in 64 bits and is at most the block size, so the cast loses
                // nothing. An IDAT of 100000 bytes has 100004 left with its CRC and goes out as
                // 65536 and then 34468.
                const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
                if (in.read(block.data(), part) < part) fail("file ends inside its " + type + " chunk");
                consume(block.data(), part, header);
                left -= part;
            }
        }
        // Set by the chunk's type alone, so an empty IDAT counts too; whether the rows are
        // complete is for the consumer to judge.
        seen_data = seen_data || type == "IDAT";
        if (type == "IEND") break;
    }
}

}  // namespace tool
