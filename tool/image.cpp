// SPDX-License-Identifier: BSD-3-Clause
// Names, sizes and library types of the tool's pixel types.
#include "image.hpp"

namespace tool {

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
