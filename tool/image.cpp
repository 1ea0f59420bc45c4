// SPDX-License-Identifier: BSD-3-Clause
// Names, sizes and library types of the tool's pixel types, and the images' zero-started bytes.
#include "image.hpp"

#include <cstring>
#include <new>

namespace tool {

// calloc, not new and a fill: a large block comes from fresh pages that read as zeros until written.
zeroed_bytes::zeroed_bytes(size_t size) : data_(static_cast<unsigned char *>(std::calloc(size ? size : 1, 1))), size_(size) {
    if (!data_) throw std::bad_alloc();
}

zeroed_bytes::zeroed_bytes(const zeroed_bytes &other) : zeroed_bytes(other.size_) {
    if (size_) std::memcpy(data(), other.data(), size_);
}

bool zeroed_bytes::operator==(const zeroed_bytes &other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

const char *type_name(pixel_type type) {
    switch (type) {
    case pixel_type::uint8: return "uint8";
    case pixel_type::uint16: return "uint16";
    case pixel_type::int16: return "int16";
    default: return "real32";
    }
}

bool parse_type(const std::string &name, pixel_type &type) {
    for (pixel_type t : {pixel_type::uint8, pixel_type::uint16, pixel_type::int16, pixel_type::real32})
        if (name == type_name(t)) {
            type = t;
            return true;
        }
    return false;
}

size_t type_bytes(pixel_type type) { return type == pixel_type::uint8 ? 1 : type == pixel_type::real32 ? 4 : 2; }

zrm_type library_type(pixel_type type) {
    switch (type) {
    case pixel_type::uint8: return ZRM_UINT8;
    case pixel_type::uint16: return ZRM_UINT16;
    case pixel_type::int16: return ZRM_INT16;
    default: return ZRM_FLOAT32;
    }
}

}  // namespace tool
