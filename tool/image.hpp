// SPDX-License-Identifier: BSD-3-Clause
// A gray image or volume of one of the tool's four pixel types: planes of rows, packed, x fastest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zrmorph.h"

namespace tool {

enum class pixel_type { uint8, uint16, int16, real32 };

const char *type_name(pixel_type type);            // "uint8", "uint16", "int16", "real32"
bool parse_type(const std::string &name, pixel_type &type);
size_t type_bytes(pixel_type type);
zrm_type library_type(pixel_type type);

// Bytes that start as zeros without being written: the system supplies a large block's pages on
// their first write, so an image being decoded takes memory only for the rows that arrive, and a
// file that declares a huge image but holds little costs little before it is refused.
class zeroed_bytes {
public:
    zeroed_bytes() = default;
    explicit zeroed_bytes(size_t size);  // throws std::bad_alloc
    zeroed_bytes(const zeroed_bytes &other);
    zeroed_bytes(zeroed_bytes &&other) noexcept = default;
    zeroed_bytes &operator=(const zeroed_bytes &other) { return *this = zeroed_bytes(other); }
    zeroed_bytes &operator=(zeroed_bytes &&other) noexcept = default;

    unsigned char *data() { return data_.get(); }
    const unsigned char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    unsigned char &operator[](size_t k) { return data_.get()[k]; }
    unsigned char operator[](size_t k) const { return data_.get()[k]; }
    unsigned char *begin() { return data(); }
    unsigned char *end() { return data() + size_; }
    const unsigned char *begin() const { return data(); }
    const unsigned char *end() const { return data() + size_; }
    bool operator==(const zeroed_bytes &other) const;

private:
    struct release {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, release> data_;
    size_t size_ = 0;
};

// A volume is its planes one after another (a multi-page TIFF's pages), so that every row-by-row
// step (conversions, writers) serves it as an image of depth * height rows.
struct image {
    int64_t width = 0;
    int64_t height = 0;  // rows of one plane
    int64_t depth = 1;   // planes
    pixel_type type = pixel_type::uint8;
    zeroed_bytes bytes;  // width * height * depth * type_bytes(type)

    image() = default;
    image(int64_t w, int64_t h, pixel_type t, int64_t d = 1)
        : width(w), height(h), depth(d), type(t),
          bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(d) * type_bytes(t)) {}
    int64_t rows() const { return height * depth; }  // the rows of every plane
    size_t pixel_count() const { return static_cast<size_t>(width) * static_cast<size_t>(rows()); }
    size_t row_bytes() const { return static_cast<size_t>(width) * type_bytes(type); }
    unsigned char *row(int64_t y) { return bytes.data() + static_cast<size_t>(y) * row_bytes(); }
    const unsigned char *row(int64_t y) const { return bytes.data() + static_cast<size_t>(y) * row_bytes(); }
    template <typename T>
    T *pixels() { return reinterpret_cast<T *>(bytes.data()); }
    template <typename T>
    const T *pixels() const { return reinterpret_cast<const T *>(bytes.data()); }
    // The 2-D view of plane 0, which is the whole image when depth is 1.
    zrm_image view() const {
        return {const_cast<unsigned char *>(bytes.data()), width, height, static_cast<int64_t>(row_bytes()),
                library_type(type)};
    }
};

// Calls f with a null pointer of the image's element type, to pick a template instance.
template <typename F>
decltype(auto) with_type(pixel_type type, F &&f) {
    switch (type) {
    case pixel_type::uint8: return f(static_cast<uint8_t *>(nullptr));
    case pixel_type::uint16: return f(static_cast<uint16_t *>(nullptr));
    case pixel_type::int16: return f(static_cast<int16_t *>(nullptr));
    default: return f(static_cast<float *>(nullptr));
    }
}

}  // namespace tool
