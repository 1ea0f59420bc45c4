// SPDX-License-Identifier: BSD-3-Clause
// Chooses the reader by signature and the writer by name, and checks the output before any work.
#include "image_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "conversions.hpp"
#include "tool_error.hpp"

namespace tool {

// Only the first bytes are read before the format is known, so that a device or a huge file of
// another kind costs nothing; each reader then reads no more than its declared image can need.
decoded_image read_image(const std::string &path, const read_options &options) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    input_file in(path);
    unsigned char magic[8];
    const size_t got = in.read(magic, 2);
    if (got == 0) throw io_error("'" + path + "' is empty");
    if (got == 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) return read_pnm(in, magic[1] == '6', options);
    if (got == 2 && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '3'))
        throw io_error("'" + path + "' is a plain-text PGM/PPM (P2/P3), which is not supported: save it as binary (P5/P6)");
    if (got == 2 && magic[0] == 0xFF && magic[1] == 0xD8) return read_jpeg(in, magic, 2, options);
    if (got == 2 && ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')))
        return read_tiff(in, options);
    if (got == 2 && magic[0] == png[0] && magic[1] == png[1] && in.read(magic + 2, 6) == 6 &&
        std::memcmp(magic, png, 8) == 0)
        return read_png(in, options);
    throw io_error("'" + path + "' has an unsupported format: expected PNG, JPEG, TIFF or binary PGM/PPM (P5/P6)");
}

file_format output_format(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".png") return file_format::png;
    if (extension == ".jpg" || extension == ".jpeg") return file_format::jpeg;
    if (extension == ".tif" || extension == ".tiff") return file_format::tiff;
    if (extension == ".pgm") return file_format::pgm;
    throw usage_error("cannot tell the output format of '" + path + "': name it .png, .jpg, .jpeg, .tif, .tiff or .pgm");
}

void check_writable(const std::string &path) {
    struct stat status;
    auto fail = [&](const std::string &reason) { throw io_error("cannot write '" + path + "': " + reason); };
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) fail("it is a folder");
        if (access(path.c_str(), W_OK) != 0) fail(std::strerror(errno));
        return;
    }
    if (errno != ENOENT) fail(std::strerror(errno));
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    if (stat(folder.c_str(), &status) != 0) fail("folder '" + folder + "': " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) fail("'" + folder + "' is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0) fail("folder '" + folder + "': " + std::strerror(errno));
}

bool holds_type(file_format format, pixel_type type, bool scale) {
    if (format == file_format::jpeg) return scale || type == pixel_type::uint8;
    return scale || format == file_format::tiff || type == pixel_type::uint8 || type == pixel_type::uint16;
}

void write_image(const std::string &path, const image &img, const write_options &options) {
    const file_format format = output_format(path);
    raster_layout layout;
    layout.width = img.width;
    layout.height = img.height;
    pixel_type stored = img.type;
    if (format == file_format::tiff) {
        layout.kind = img.type == pixel_type::real32  ? sample_kind::real
                      : img.type == pixel_type::int16 ? sample_kind::signed_int : sample_kind::unsigned_int;
    } else if (format == file_format::jpeg) {
        stored = pixel_type::uint8;  // other types map by range (holds_type has allowed it)
    } else if (img.type != pixel_type::uint8) {
        stored = pixel_type::uint16;  // int16 and real32 map by range (holds_type has allowed it)
    }
    layout.bits = static_cast<int>(type_bytes(stored)) * 8;
    const row_source rows = [&](int64_t y, unsigned char *row) { convert_row(img, y, stored, true, row); };
    if (format == file_format::png) write_png(path, layout, rows, options.png_level);
    else if (format == file_format::jpeg) write_jpeg(path, layout, rows, options.jpeg_quality);
    else if (format == file_format::tiff) write_tiff(path, layout, rows);
    else write_pgm(path, layout, rows);
}

}  // namespace tool
