// SPDX-License-Identifier: BSD-3-Clause
// An input file read once from front to back, with its size when it is a regular file, and the size
// limit that readers check an image's declared extents against before they decode it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace tool {

// The most pixels an input image may have unless --max-pixels says otherwise: 2^30, e.g. 32768 x 32768,
// enough for a 30000 x 30000 scan.
constexpr uint64_t max_image_pixels = uint64_t(1) << 30;

struct size_limit {
    uint64_t max_pixels = max_image_pixels;
    uint64_t max_side = 0;  // 0: only max_pixels applies
    std::string what;       // how an error names the file, e.g. "mask image "
};

class input_file {
public:
    input_file(const std::string &path);  // throws tool_error when the file cannot be opened

    const std::string &path() const { return path_; }
    uint64_t offset() const { return offset_; }
    // Bytes left in a regular file; none for a pipe or device, which may end anywhere.
    std::optional<uint64_t> remaining() const;
    // Fewer than count bytes only at the end of the file; throws tool_error for a read error.
    size_t read(void *buffer, size_t count);
    int get();  // the next byte, or EOF at the end
    // The open stream, for decoders that seek (TIFF); offset() is then no longer kept.
    FILE *stream() const { return file_.get(); }

    // "cannot decode 'path': reason", the form of every error about a file's contents.
    std::string decode_error(const std::string &reason) const;
    // Throws tool_error when width x height (x depth planes) exceeds the limit; max_side bounds the
    // depth as well.
    void check_size(uint64_t width, uint64_t height, const size_limit &limit, uint64_t depth = 1) const;

private:
    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE *)> file_;
    std::optional<uint64_t> size_;
    uint64_t offset_ = 0;
};

}  // namespace tool
