// SPDX-License-Identifier: BSD-3-Clause
// Chooses the reader by signature and the writer by name, checks the output before any work and
// replaces it only with a complete file.
#include "image_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <fcntl.h>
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

pixel_type stored_type(file_format format, pixel_type type) {
    if (format == file_format::tiff || type == pixel_type::uint8) return type;
    return format == file_format::jpeg ? pixel_type::uint8 : pixel_type::uint16;
}

namespace {

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

[[noreturn]] void fail_writing(const std::string &path, int error) {
    throw io_error("cannot write '" + path + "': " + std::strerror(error));
}

// Runs write on a temporary file in the target's folder (the folder of the file a link names) and
// renames it over the target once it is complete and on disk; on failure the temporary file is
// removed and the message names the target. Written directly instead: what is not a regular file
// (a pipe, a terminal), names under /dev and /proc (such as /dev/stdout, which stand for other
// files), a link to nothing yet, and a writable file in a folder that takes no new file.
void write_replacing(const std::string &path, const std::function<void(const std::string &)> &write) {
    struct stat target;
    const bool exists = stat(path.c_str(), &target) == 0;
    const bool dangling_link = !exists && lstat(path.c_str(), &target) == 0;
    if ((exists && !S_ISREG(target.st_mode)) || dangling_link || path.rfind("/dev/", 0) == 0 ||
        path.rfind("/proc/", 0) == 0)
        return write(path);
    std::filesystem::path real = path;
    if (exists) {
        const std::unique_ptr<char, void (*)(void *)> resolved(realpath(path.c_str(), nullptr), std::free);
        if (resolved) real = resolved.get();
    }
    const std::filesystem::path folder = real.parent_path().empty() ? "." : real.parent_path();
    if (access(folder.c_str(), W_OK | X_OK) != 0) return write(path);

    std::string temporary = (folder / ("." + real.filename().string().substr(0, 200) + ".zrmorphop-XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) fail_writing(path, errno);
    // The owner is kept where allowed (otherwise the file is the writer's, as a new one would be);
    // the mode after it, since a change of owner clears set-id bits.
    if (exists && (target.st_uid != geteuid() || target.st_gid != getegid()) &&
        fchown(fd, target.st_uid, target.st_gid) != 0) {
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, exists ? target.st_mode & 07777 : 0666 & ~mask);
    const auto discard = [&] {
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
    };
    try {
        write(temporary);
        if (fsync(fd) != 0) fail_writing(path, errno);
        const int closed = close(fd);
        fd = -1;
        if (closed != 0) fail_writing(path, errno);
    } catch (const tool_error &error) {
        discard();
        throw tool_error(error.status, replaced(error.what(), temporary, path));
    } catch (...) {
        discard();
        throw;
    }
    if (rename(temporary.c_str(), real.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        fail_writing(path, error);
    }
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);  // the new name on disk too
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
}

}  // namespace

void write_image(const std::string &path, const image &img, const write_options &options,
                 std::optional<real_range> range) {
    const file_format format = output_format(path);
    if (img.depth > 1 && format != file_format::tiff)
        throw usage_error("a volume of " + std::to_string(img.depth) + " planes cannot be written to '" + path +
                          "': name it .tif or .tiff");
    raster_layout layout;
    layout.width = img.width;
    layout.height = img.height;
    layout.pages = img.depth;
    layout.description = options.description;
    const pixel_type stored = stored_type(format, img.type);  // holds_type has allowed a change
    layout.kind = stored == pixel_type::real32  ? sample_kind::real
                  : stored == pixel_type::int16 ? sample_kind::signed_int : sample_kind::unsigned_int;
    layout.bits = static_cast<int>(type_bytes(stored)) * 8;
    if (img.type == pixel_type::real32 && stored != img.type && !range) range = finite_extent(img).range;
    const real_range mapped = range.value_or(real_range{});
    const row_source rows = [&](int64_t y, unsigned char *row) { convert_row(img, y, stored, true, row, mapped); };
    write_replacing(path, [&](const std::string &to) {
        if (format == file_format::png) write_png(to, layout, rows, options.png_level);
        else if (format == file_format::jpeg) write_jpeg(to, layout, rows, options.jpeg_quality);
        else if (format == file_format::tiff) write_tiff(to, layout, rows);
        else write_pgm(to, layout, rows);
    });
}

}  // namespace tool
