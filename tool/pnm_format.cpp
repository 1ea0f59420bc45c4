// SPDX-License-Identifier: BSD-3-Clause
// Binary PGM (P5) and PPM (P6) by netpbm's rules, without a third-party library: the header fields,
// the raster in blocks, maxval checks and scaling; and the PGM writer.
//
// The reader reads the header after the two magic bytes and then exactly the raster it declares;
// bytes after the raster (netpbm's further images) are left unread. Extents are 1 to 2^31 - 1 and
// must fit the limit, maxval is 1 to 65535 and no sample may exceed it. A maxval below 256 gives an
// 8-bit image, a larger one a 16-bit image; other maxvals than 255 and 65535 are scaled to the full
// range, rounded to the nearest sample, as netpbm's depth conversions do.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "channels.hpp"
#include "formats.hpp"

#include "tool_error.hpp"

namespace tool {
namespace {

constexpr uint64_t max_extent = 2147483647;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header's fields are decimal numbers between blanks; a '#' starts a comment up to the line's end.
class header_reader {
public:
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
        for (; next_ != EOF && !is_space(next_) && next_ != '#'; next_ = in_.get()) {
            digits = digits && next_ >= '0' && next_ <= '9';
            if (text.size() < 24) text += next_ >= ' ' && next_ < 127 ? static_cast<char>(next_) : '?';
            else if (text.size() == 24) text += "...";
        }
        if (!digits) fail(std::string(name) + " '" + text + "' is not a whole number");
        uint64_t value = 0;
        for (char c : text) value = std::min<uint64_t>(value * 10 + (c - '0'), highest + 1);  // stops short of wrapping
        if (value == 0 || value > highest)
            fail(std::string(name) + " " + text + " is out of range (1 to " + std::to_string(highest) + ")");
        return value;
    }

    // The raster starts after exactly one blank, the byte that ended the last field.
    void end() {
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

uint16_t scaled(uint32_t sample, uint32_t maxval, uint32_t full_scale) {
    if (maxval == full_scale) return static_cast<uint16_t>(sample);
    return static_cast<uint16_t>((uint64_t(sample) * full_scale * 2 + maxval) / (2 * uint64_t(maxval)));
}

}  // namespace

decoded_image read_pnm(input_file &in, bool colour, const read_options &options) {
    header_reader header(in, colour ? "PPM" : "PGM");
    const uint64_t width = header.field("width", max_extent), height = header.field("height", max_extent);
    const uint32_t maxval = static_cast<uint32_t>(header.field("maxval", 65535));
    header.end();
    in.check_size(width, height, options.limit);

    decoded_image result;
    result.format = colour ? "PPM" : "PGM";
    result.bits = maxval < 256 ? 8 : 16;
    const int channels = colour ? 3 : 1;
    const int pick = choose_channel(in.path(), channels, options.channel, result.notes);
    const uint32_t full_scale = result.bits == 16 ? 65535 : 255;
    const size_t sample_bytes = result.bits / 8, pixel_bytes = channels * sample_bytes;
    const uint64_t pixels = width * height, raster_bytes = pixels * pixel_bytes;
    auto truncated = [&](uint64_t got) {
        header.fail("raster is truncated: " + std::to_string(got) + " of " + std::to_string(raster_bytes) + " bytes");
    };
    if (in.remaining() && *in.remaining() < raster_bytes) truncated(*in.remaining());  // before any allocation

    result.pixels = image(width, height, result.bits == 16 ? pixel_type::uint16 : pixel_type::uint8);
    std::vector<unsigned char> block(pixel_bytes * 8192);
    std::vector<uint16_t> samples(channels * 8192), gray(8192);
    for (uint64_t done = 0; done < pixels;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(pixels - done, 8192));
        const size_t got = in.read(block.data(), count * pixel_bytes);
        if (got < count * pixel_bytes) truncated(done * pixel_bytes + got);
        for (size_t k = 0; k < count * channels; ++k) {
            const unsigned char *at = &block[k * sample_bytes];
            const uint32_t sample = sample_bytes == 2 ? uint32_t(at[0]) << 8 | at[1] : at[0];  // big-endian
            if (sample > maxval) {
                const uint64_t pixel = done + k / channels;
                header.fail("sample " + std::to_string(sample) + " at (" + std::to_string(pixel % width) + ", " +
                            std::to_string(pixel / width) + ") is above the maxval " + std::to_string(maxval));
            }
            samples[k] = scaled(sample, maxval, full_scale);
        }
        gray_row(samples.data(), channels, pick, static_cast<int64_t>(count), gray.data());
        if (result.bits == 16) {
            std::copy(gray.begin(), gray.begin() + count, result.pixels.pixels<uint16_t>() + done);
        } else {
            uint8_t *target = result.pixels.pixels<uint8_t>() + done;
            for (size_t k = 0; k < count; ++k) target[k] = static_cast<uint8_t>(gray[k]);
        }
        done += count;
    }
    if (maxval != full_scale)
        result.notes.push_back("samples scaled from maxval " + std::to_string(maxval) + " to " + std::to_string(full_scale));
    return result;
}

void write_pgm(const std::string &path, const raster_layout &layout, const row_source &rows) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    auto fail = [&] { throw io_error("cannot write '" + path + "': " + std::strerror(errno)); };
    if (!file) fail();
    std::fprintf(file.get(), "P5\n%lld %lld\n%d\n", static_cast<long long>(layout.width),
                 static_cast<long long>(layout.height), layout.bits == 16 ? 65535 : 255);
    const size_t row_bytes = static_cast<size_t>(layout.width) * layout.bits / 8;
    std::vector<unsigned char> row(row_bytes);
    for (int64_t y = 0; y < layout.height; ++y) {
        rows(y, row.data());
        if (layout.bits == 16)  // PGM samples are big-endian
            for (size_t k = 0; k < row_bytes; k += 2) std::swap(row[k], row[k + 1]);
        if (std::fwrite(row.data(), 1, row_bytes, file.get()) != row_bytes) fail();
    }
    if (std::fflush(file.get()) != 0) fail();
    if (std::fclose(file.release()) != 0) fail();
}

}  // namespace tool
