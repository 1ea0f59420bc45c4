// SPDX-License-Identifier: BSD-3-Clause
// The PGM/PPM header fields, the raster in blocks, maxval checks and scaling, and the gray conversion.
#include "pnm_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "demo_error.hpp"

namespace demo {
namespace {

// Turns the part of a binary PGM or PPM stream that starts at its width field into a gray image.
// header_reader pulls the header byte by byte, holding one byte of lookahead, so width, height and
// maxval must be asked for in that order and end() called before the raster is read. read_pnm then
// takes the raster in blocks, checks each sample against maxval, scales it and, for colour,
// reduces three samples to one. Bad input leaves through header_reader::fail, which throws.
constexpr uint64_t max_extent = 2147483647;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header's fields are decimal numbers between blanks; a '#' starts a comment up to the line's end.
class header_reader {
public:
    // Reads one byte ahead, so the stream must already stand past the magic bytes.
    header_reader(input_file &in, const char *kind) : in_(in), kind_(kind) { next_ = in_.get(); }

    uint64_t field(const char *name, uint64_t highest) {
        for (;;) {
            while (is_space(next_)) next_ = in_.get();
            if (next_ != '#') break;
            while (next_ != '\n' && next_ != '\r' && next_ != EOF) next_ = in_.get();
        }
        if (next_ == EOF) fail(std::string("header ends before its ") + name);
        std::string text;
        bool digits = true;
        // The byte that ends the field stays in next_, where the next field() or end() looks at
        // it.
        for (; next_ != EOF && !is_space(next_) && next_ != '#'; next_ = in_.get()) {
            digits = digits && next_ >= '0' && next_ <= '9';
            if (text.size() < 24) text += next_ >= ' ' && next_ < 127 ? static_cast<char>(next_) : '?';
            else if (text.size() == 24) text += "...";
        }
        if (!digits) fail(std::string(name) + " '" + text + "' is not a whole number");
        uint64_t value = 0;
        // With highest 65535, "70000" goes 7, 70, 700, 7000 and is then held at 65536, which the
        // range check refuses.
        for (char c : text) value = std::min<uint64_t>(value * 10 + (c - '0'), highest + 1);  // stops short of wrapping
        if (value == 0 || value > highest)
            fail(std::string(name) + " " + text + " is out of range (1 to " + std::to_string(highest) + ")");
        return value;
    }

    // The raster starts after exactly one blank, the byte that ended the last field.
    void end() {
        // That blank is already consumed as the lookahead, so the next read from in_ gives the
        // raster's first byte.
        if (next_ != EOF && !is_space(next_)) fail("maxval must be followed by a single blank");
    }

    [[noreturn]] void fail(const std::string &reason) const {
        throw io_error(in_.decode_error(std::string(kind_) + " " + reason));
    }

private:
    input_file &in_;
    const char *kind_;
    int next_;
};

// Adding maxval before dividing by twice maxval rounds halves up: sample 50 of maxval 100 at full
// scale 255 gives 25600 / 200 = 128. The product needs 64 bits, since 16-bit scales pass 2^32.
uint16_t scaled(uint32_t sample, uint32_t maxval, uint32_t full_scale) {
    if (maxval == full_scale) return static_cast<uint16_t>(sample);
    return static_cast<uint16_t>((uint64_t(sample) * full_scale * 2 + maxval) / (2 * uint64_t(maxval)));
}

}  // namespace

gray_image read_pnm(input_file &in, bool colour, const size_limit &limit, std::vector<std::string> &notes) {
    header_reader header(in, colour ? "PPM" : "PGM");
    const uint64_t width = header.field("width", max_extent), height = header.field("height", max_extent);
    const uint32_t maxval = static_cast<uint32_t>(header.field("maxval", 65535));
    header.end();
    in.check_size(width, height, limit);

    gray_image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bits = maxval < 256 ? 8 : 16;
    const uint32_t full_scale = static_cast<uint32_t>(image.full_scale());
    const size_t channels = colour ? 3 : 1, sample_bytes = image.bits / 8, pixel_bytes = channels * sample_bytes;
    const uint64_t pixels = width * height, raster_bytes = pixels * pixel_bytes;
    auto truncated = [&](uint64_t got) {
        header.fail("raster is truncated: " + std::to_string(got) + " of " + std::to_string(raster_bytes) + " bytes");
    };
    // When the remaining size is not known, a short raster shows up only at the block read below.
    if (in.remaining() && *in.remaining() < raster_bytes) truncated(*in.remaining());  // before any allocation

    image.pixels.resize(pixels);
    // Holds at most 8192 pixels, 49152 bytes for 16-bit colour, however large the image is.
    std::vector<unsigned char> block(pixel_bytes * 8192);
    for (uint64_t done = 0; done < pixels;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(pixels - done, 8192));
        const size_t got = in.read(block.data(), count * pixel_bytes);
        if (got < count * pixel_bytes) truncated(done * pixel_bytes + got);
        for (size_t k = 0; k < count; ++k) {
            uint32_t value[3];
            for (size_t c = 0; c < channels; ++c) {
                const unsigned char *at = &block[(k * channels + c) * sample_bytes];
                const uint32_t sample = sample_bytes == 2 ? uint32_t(at[0]) << 8 | at[1] : at[0];  // big-endian
                // Checked before scaling, so that the result cannot pass full scale and be cut by
                // the cast to 16 bits.
                if (sample > maxval) {
                    const uint64_t pixel = done + k;
                    header.fail("sample " + std::to_string(sample) + " at (" + std::to_string(pixel % width) + ", " +
                                std::to_string(pixel / width) + ") is above the maxval " + std::to_string(maxval));
                }
                value[c] = scaled(sample, maxval, full_scale);
            }
            // For gray input only value[0] has been set.
            image.pixels[done + k] = colour ? luma(value[0], value[1], value[2]) : static_cast<uint16_t>(value[0]);
        }
        done += count;
    }
    if (colour) notes.push_back(colour_note);
    if (maxval != full_scale)
        notes.push_back("samples scaled from maxval " + std::to_string(maxval) + " to " + std::to_string(full_scale));
    return image;
}

}  // namespace demo
