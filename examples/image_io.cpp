// SPDX-License-Identifier: BSD-3-Clause
// Image files: format check by signature, PNG input through stb, gray conversion, PNG and 16-bit PGM output.
#include "image_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <stb_image.h>
#include <stb_image_write.h>

#include "demo_error.hpp"
#include "input_file.hpp"
#include "png_chunks.hpp"
#include "pnm_reader.hpp"
#include "stb_allocation.hpp"

namespace demo {
namespace {

using file_handle = std::unique_ptr<FILE, int (*)(FILE *)>;

file_handle open_file(const std::string &path, const char *mode, const char *verb) {
    FILE *file = std::fopen(path.c_str(), mode);
    if (!file) throw io_error("cannot " + std::string(verb) + " '" + path + "': " + std::strerror(errno));
    return file_handle(file, std::fclose);
}

template <typename Sample>
gray_image to_gray(const Sample *data, int width, int height, int channels, int bits) {
    gray_image image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t k = 0; k < image.pixels.size(); ++k) {
        const Sample *pixel = data + k * channels;
        image.pixels[k] = channels >= 3 ? luma(pixel[0], pixel[1], pixel[2]) : pixel[0];
    }
    return image;
}

// stb decodes the pixels once the chunk walk has checked the structure and the declared size. Its
// blocks are capped at what the file and the declared image need: twice the compressed data (it grows
// by doubling), four times the raw rows (interlaced rows outgrow its first guess) or 8 bytes a pixel
// (16-bit RGBA), whichever is largest, and 1 MiB more; compressed data that inflates past that fails.
gray_image decode_png(const input_file &in, const std::vector<unsigned char> &bytes, const png_header &header,
                      std::vector<std::string> &notes) {
    const bool sixteen = header.bit_depth == 16;
    const int length = static_cast<int>(bytes.size());  // the chunk walk keeps it below 2^31
    const uint64_t block_bytes = std::max({2 * uint64_t(bytes.size()), 4 * png_raw_bytes(header),
                                           8 * header.width * header.height}) + (1 << 20);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<void, void (*)(void *)> data(nullptr, stbi_image_free);
    {
        const stb_allocation_cap cap(static_cast<size_t>(block_bytes));
        if (sixteen)
            data.reset(stbi_load_16_from_memory(bytes.data(), length, &width, &height, &channels, 0));
        else
            data.reset(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0));
        if (!data && cap.exceeded())
            throw io_error(in.decode_error("PNG pixel data inflates to more than a " + std::to_string(header.width) +
                                           "x" + std::to_string(header.height) + " image needs"));
    }
    if (!data) {
        // Some of stb's failure paths leave no reason.
        const char *reason = stbi_failure_reason();
        throw io_error(in.decode_error(reason && *reason ? reason : "the PNG decoder failed without a reason"));
    }
    if (uint64_t(width) != header.width || uint64_t(height) != header.height || channels < 1 || channels > 4)
        throw io_error(in.decode_error("the PNG decoder returned another size than IHDR declares"));

    if (channels >= 3) notes.push_back(colour_note);
    if (channels == 2 || channels == 4) notes.push_back("alpha channel ignored");
    if (sixteen) return to_gray(static_cast<const uint16_t *>(data.get()), width, height, channels, 16);
    return to_gray(static_cast<const unsigned char *>(data.get()), width, height, channels, 8);
}

}  // namespace

// Only the first bytes are read before the format is known, so that a device or a huge file of
// another kind costs nothing; each reader then reads no more than its declared image can need.
gray_image read_gray_image(const std::string &path, std::vector<std::string> &notes, const size_limit &limit) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    input_file in(path);
    unsigned char magic[8];
    const size_t got = in.read(magic, 2);
    if (got == 0) throw io_error("'" + path + "' is empty");
    if (got == 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6'))
        return read_pnm(in, magic[1] == '6', limit, notes);
    if (got == 2 && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '3'))
        throw io_error("'" + path + "' is a plain-text PGM/PPM (P2/P3), which is not supported: save it as binary (P5/P6)");
    if (got == 2 && magic[0] == png[0] && magic[1] == png[1] && in.read(magic + 2, 6) == 6 &&
        std::memcmp(magic, png, 8) == 0) {
        png_header header;
        const std::vector<unsigned char> bytes = read_png_chunks(in, limit, header);
        return decode_png(in, bytes, header, notes);
    }
    throw io_error("'" + path + "' has an unsupported format: expected PNG or binary PGM/PPM (P5/P6)");
}

void write_gray_png(const std::string &path, const gray_image &image) {
    std::vector<unsigned char> bytes(image.pixels.size());
    const int shift = image.bits == 16 ? 8 : 0;
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>(image.pixels[k] >> shift);
    if (!stbi_write_png(path.c_str(), image.width, image.height, 1, bytes.data(), image.width))
        throw io_error("cannot write '" + path + "'");
}

void write_gray_pgm16(const std::string &path, const gray_image &image) {
    file_handle file = open_file(path, "wb", "write");
    std::fprintf(file.get(), "P5\n%d %d\n65535\n", image.width, image.height);
    std::vector<unsigned char> bytes(image.pixels.size() * 2);
    for (size_t k = 0; k < image.pixels.size(); ++k) {  // PGM samples are big-endian
        bytes[2 * k] = static_cast<unsigned char>(image.pixels[k] >> 8);
        bytes[2 * k + 1] = static_cast<unsigned char>(image.pixels[k] & 0xff);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0)
        throw io_error("cannot write '" + path + "': " + std::strerror(errno));
}

void write_rgb_png(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb) {
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
        throw io_error("cannot write '" + path + "'");
}

}  // namespace demo
