// Image files through stb: format check by signature, gray conversion, PNG and 16-bit PGM output.
#include "image_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <stb_image.h>
#include <stb_image_write.h>

#include "demo_error.hpp"

namespace demo {
namespace {

using file_handle = std::unique_ptr<FILE, int (*)(FILE *)>;

file_handle open_file(const std::string &path, const char *mode, const char *verb) {
    FILE *file = std::fopen(path.c_str(), mode);
    if (!file) throw io_error("cannot " + std::string(verb) + " '" + path + "': " + std::strerror(errno));
    return file_handle(file, std::fclose);
}

std::vector<unsigned char> read_whole_file(const std::string &path) {
    file_handle file = open_file(path, "rb", "open");
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) throw io_error("cannot read '" + path + "': " + std::strerror(errno));
    return bytes;
}

enum class file_format { png, pnm };

// stb reads other formats too; the demo promises PNG and binary PNM only, and says so clearly.
file_format check_signature(const std::vector<unsigned char> &bytes, const std::string &path) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.empty()) throw io_error("'" + path + "' is empty");
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) return file_format::png;
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) return file_format::pnm;
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '3'))
        throw io_error("'" + path + "' is a plain-text PGM/PPM (P2/P3), which is not supported: save it as binary (P5/P6)");
    throw io_error("'" + path + "' has an unsupported format: expected PNG or binary PGM/PPM (P5/P6)");
}

// Some stb versions neither check that a PNM raster is complete nor convert its 16-bit samples from
// the file's big-endian order. The raster is the file's last bytes; the smallest header is 8 bytes.
void repair_pnm_raster(uint16_t *samples, size_t count, int bits, const std::vector<unsigned char> &bytes,
                       const std::string &path) {
    const size_t raster_bytes = count * (bits / 8);
    if (bytes.size() < raster_bytes + 8) throw io_error("cannot decode '" + path + "': the PNM raster is truncated");
    if (bits != 16) return;
    const unsigned char *raster = bytes.data() + bytes.size() - raster_bytes;
    if (std::memcmp(samples, raster, raster_bytes) != 0) return;  // already in host order
    for (size_t k = 0; k < count; ++k) samples[k] = static_cast<uint16_t>(raster[2 * k] << 8 | raster[2 * k + 1]);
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
        if (channels >= 3) {
            // Rec. 601 luma weights, rounded to the nearest sample value.
            image.pixels[k] = static_cast<uint16_t>(0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2] + 0.5);
        } else {
            image.pixels[k] = pixel[0];
        }
    }
    return image;
}

}  // namespace

gray_image read_gray_image(const std::string &path, std::vector<std::string> &notes) {
    const std::vector<unsigned char> bytes = read_whole_file(path);
    const file_format format = check_signature(bytes, path);
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw io_error("'" + path + "' is too large");
    const int length = static_cast<int>(bytes.size());

    const bool sixteen = stbi_is_16_bit_from_memory(bytes.data(), length);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<void, void (*)(void *)> data(nullptr, stbi_image_free);
    if (sixteen)
        data.reset(stbi_load_16_from_memory(bytes.data(), length, &width, &height, &channels, 0));
    else
        data.reset(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0));
    if (!data) throw io_error("cannot decode '" + path + "': " + stbi_failure_reason());
    const size_t samples = static_cast<size_t>(width) * height * channels;
    if (format == file_format::pnm) {
        if (sixteen) repair_pnm_raster(static_cast<uint16_t *>(data.get()), samples, 16, bytes, path);
        else repair_pnm_raster(nullptr, samples, 8, bytes, path);
    }

    if (channels >= 3) notes.push_back("colour converted to gray (0.299 R + 0.587 G + 0.114 B)");
    if (channels == 2 || channels == 4) notes.push_back("alpha channel ignored");
    if (sixteen) return to_gray(static_cast<const uint16_t *>(data.get()), width, height, channels, 16);
    return to_gray(static_cast<const unsigned char *>(data.get()), width, height, channels, 8);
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
