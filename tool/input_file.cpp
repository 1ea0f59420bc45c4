// SPDX-License-Identifier: BSD-3-Clause
// Reading input files with their size known up front where the system knows it.
#include "input_file.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "tool_error.hpp"

namespace tool {

input_file::input_file(const std::string &path) : path_(path), file_(std::fopen(path.c_str(), "rb"), std::fclose) {
    if (!file_) throw io_error("cannot open '" + path + "': " + std::strerror(errno));
    struct stat status;
    // The size stays unset for a pipe or device, or when fstat fails, so remaining() can tell
    // "unknown" from "nothing left".
    if (fstat(fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) size_ = status.st_size;
}

std::optional<uint64_t> input_file::remaining() const {
    if (!size_) return std::nullopt;
    // A file that grows after it was opened can be read past its recorded size; the unsigned
    // difference would then wrap, so 100 bytes recorded and 104 read gives 0.
    return *size_ > offset_ ? *size_ - offset_ : 0;
}

size_t input_file::read(void *buffer, size_t count) {
    const size_t got = std::fread(buffer, 1, count, file_.get());
    // A short fread means either the end or an error, and only ferror tells them apart.
    if (got < count && std::ferror(file_.get())) throw io_error("cannot read '" + path_ + "': " + std::strerror(errno));
    offset_ += got;
    return got;
}

int input_file::get() {
    unsigned char byte;
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for EOF.
    return read(&byte, 1) == 1 ? byte : EOF;
}

std::string input_file::decode_error(const std::string &reason) const {
    return "cannot decode '" + path_ + "': " + reason;
}

void input_file::check_size(uint64_t width, uint64_t height, const size_limit &limit, uint64_t depth) const {
    const std::string extents =
        std::to_string(width) + "x" + std::to_string(height) + (depth > 1 ? "x" + std::to_string(depth) : "");
    if (limit.max_side && (width > limit.max_side || height > limit.max_side || depth > limit.max_side)) {
        const std::string side = std::to_string(limit.max_side);
        throw io_error(limit.what + "'" + path_ + "' is " + extents + "; at most " + side + "x" + side +
                       (depth > 1 ? "x" + side : "") + " is accepted");
    }
    // Each extent is below 2^32, so width * height cannot wrap, and the depth is compared by division.
    const uint64_t plane = width * height;
    // Rounding down keeps the test exact: a 1024x1024 plane under 2^30 pixels allows 1024 planes
    // and refuses 1025. An empty plane skips the division and passes.
    if (plane > limit.max_pixels || (plane && depth > limit.max_pixels / plane)) {
        // The total is printed only if it fits 64 bits: 2^40 pixels by 2^24 planes would wrap to
        // 0.
        const bool countable = plane == 0 || depth <= UINT64_MAX / plane;
        const std::string pixels = countable ? " (" + std::to_string(plane * depth) + " pixels)" : "";
        throw io_error(limit.what + "'" + path_ + "' is " + extents + pixels + "; at most " +
                       std::to_string(limit.max_pixels) + " pixels are accepted");
    }
}

}  // namespace tool
