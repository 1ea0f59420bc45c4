// SPDX-License-Identifier: BSD-3-Clause
// reconstruct and fill-holes: the inputs read and matched, the neighbours chosen, fill-holes' marker
// built, one call of the library's reconstruction (in place on the marker), the result written.
#include "reconstruction.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "image_files.hpp"
#include "morphology.hpp"
#include "progress.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The neighbours: the --mask-element image, or the cross (--connectivity 1) or box (full) of 3 cells
// along each axis, in 2-D or, for a volume, in 3-D.
structuring_element neighbours(const settings &chosen) {
    if (!chosen.element.mask_path.empty()) return make_structuring_element(chosen.element);
    if (chosen.connectivity == "1") return chosen.volume ? make_octahedron(1) : make_diamond(1);
    return chosen.volume ? make_cube(3) : make_square(3);
}

// "9x7x6 uint8", with a hyperstack's channels, slices and frames.
std::string extents_text(const decoded_image &d) {
    const image &p = d.pixels;
    std::string text = std::to_string(p.width) + "x" + std::to_string(p.height);
    if (p.depth > 1) text += "x" + std::to_string(p.depth);
    text += std::string(" ") + type_name(p.type);
    if (d.order.channels > 1 || d.order.frames > 1)
        text += " (" + std::to_string(d.order.channels) + " channel(s), " + std::to_string(d.order.slices) +
                " slice(s), " + std::to_string(d.order.frames) + " frame(s))";
    return text;
}

void check_matching(const settings &chosen, const decoded_image &marker, const decoded_image &mask) {
    const image &a = marker.pixels, &b = mask.pixels;
    const bool same = a.type == b.type && a.width == b.width && a.height == b.height && a.depth == b.depth &&
                      marker.order.channels == mask.order.channels && marker.order.frames == mask.order.frames;
    if (!same)
        throw io_error("marker '" + chosen.input + "' is " + extents_text(marker) + " and mask '" + chosen.mask_input +
                       "' " + extents_text(mask) + ": a reconstruction needs them of one type and extents");
}

// How far the footprint reaches before and after its anchor along one axis (0 when it does not).
struct reach {
    int before = 0, after = 0;
};

// The reach along x, y and z of the footprint's on cells.
std::vector<reach> reaches(const structuring_element &f) {
    const int anchor[3] = {f.anchor_x, f.anchor_y, f.anchor_z};
    std::vector<reach> out(3);
    for (int z = 0; z < f.depth; ++z)
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                if (!f.cells[size_t((z * f.height + y) * f.width + x)]) continue;
                const int at[3] = {x, y, z};
                for (int k = 0; k < 3; ++k) {
                    out[size_t(k)].before = std::max(out[size_t(k)].before, anchor[k] - at[k]);
                    out[size_t(k)].after = std::max(out[size_t(k)].after, at[k] - anchor[k]);
                }
            }
    return out;
}

// The value fill-holes' marker holds inside: the type's highest; for real32 +inf, or above it the
// highest NaN of clear sign the image holds (the library orders floats by their bits, those NaNs
// above +inf), so that the marker is at or above the image everywhere.
template <typename T>
T inside_value(const image &img) {
    if constexpr (std::is_floating_point_v<T>) {
        uint32_t top = 0x7f800000u;
        for (size_t k = 0; k < img.pixel_count(); ++k) {
            uint32_t bits;
            std::memcpy(&bits, img.pixels<float>() + k, sizeof bits);
            if (!(bits & 0x80000000u) && bits > top) top = bits;
        }
        float value;
        std::memcpy(&value, &top, sizeof value);
        return value;
    } else {
        return std::numeric_limits<T>::max();
    }
}

// fill-holes' marker: the image at every position where the footprint reaches outside it (its
// border), the inside value elsewhere. Planes are in `order`; the footprint's depth runs along the slices.
image hole_marker(const image &img, const plane_order &order, const structuring_element &footprint) {
    image marker = img;
    const std::vector<reach> r = reaches(footprint);
    with_type(img.type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        const T high = inside_value<T>(img);
        T *out = marker.pixels<T>();
        for (int64_t plane = 0; plane < img.depth; ++plane) {
            const int64_t z = plane / order.channels % order.slices;
            const bool z_border = z < r[2].before || z >= order.slices - r[2].after;
            for (int64_t y = 0; y < img.height; ++y) {
                const bool y_border = z_border || y < r[1].before || y >= img.height - r[1].after;
                T *row = out + (plane * img.height + y) * img.width;
                for (int64_t x = 0; x < img.width; ++x)
                    if (!y_border && x >= r[0].before && x < img.width - r[0].after) row[x] = high;
            }
        }
        return 0;
    });
    return marker;
}

void print_notes(const settings &chosen, const decoded_image &d) {
    if (!chosen.quiet)
        for (const std::string &note : d.notes) std::fprintf(stderr, "zrmorphop: note: %s\n", note.c_str());
}

}  // namespace

int run_reconstruct_command(const settings &chosen) {
    const bool filling = chosen.command == "fill-holes";
    const file_format format = output_format(chosen.output);
    const structuring_element footprint = neighbours(chosen);
    check_writable(chosen.output);  // before reading anything, so that an unusable output costs no work

    auto start = std::chrono::steady_clock::now();
    read_options reading = chosen.reading;
    reading.volume = chosen.volume || footprint.three_d();
    decoded_image marker = read_image(chosen.input, reading);
    decoded_image mask;
    if (!filling) {
        mask = read_image(chosen.mask_input, reading);
        check_matching(chosen, marker, mask);
    }
    const image &shape = marker.pixels;
    if (shape.depth > 1 && format != file_format::tiff)
        throw usage_error("'" + chosen.input + "' is a volume of " + std::to_string(shape.depth) + " planes, which '" +
                          chosen.output + "' cannot hold: name the output .tif or .tiff");
    if (!holds_type(format, shape.type, false))
        throw usage_error(std::string(type_name(shape.type)) + " results do not fit the range of '" + chosen.output +
                          (format == file_format::jpeg ? "' (JPEG holds uint8)" : "' (PNG and PGM hold uint8 and uint16)") +
                          ": write .tif");
    const double read_ms = milliseconds_since(start);
    print_notes(chosen, marker);
    print_notes(chosen, mask);
    const plane_order order = marker.order;
    if (filling) {
        mask = std::move(marker);
        marker.pixels = hole_marker(mask.pixels, order, footprint);
    }

    const bool volume = reading.volume;
    const image &result = marker.pixels;
    progress_line progress(chosen.command, !chosen.quiet, chosen.progress_after, volume ? "planes" : "rows",
                           volume ? result.width * result.height : result.width);
    const zrm_operation op = filling || chosen.method == "erosion" ? ZRM_ERODE : ZRM_DILATE;
    const double library_ms = run_reconstruction(op, marker.pixels, mask.pixels, order, marker.pixels, footprint,
                                                 progress_line::report, &progress);
    progress.complete();
    const std::string description = mask.description;
    mask.pixels = image();

    start = std::chrono::steady_clock::now();
    write_options writing;
    writing.png_level = chosen.png_level;
    writing.jpeg_quality = chosen.jpeg_quality;
    writing.description = description;
    write_image(chosen.output, result, writing);
    const double write_ms = milliseconds_since(start);

    if (chosen.json) {
        json_object neighbours_json;
        neighbours_json.add("description", footprint.description).add("width", footprint.width)
            .add("height", footprint.height).add("cells", footprint.on_cells());
        if (footprint.depth > 1) neighbours_json.add("depth", footprint.depth);
        json_object report;
        report.add("operation", chosen.command);
        if (filling) report.add("input", chosen.input);
        else report.add("marker", chosen.input).add("mask", chosen.mask_input).add("method", chosen.method);
        report.add("input_format", mask.format).add("output", chosen.output).add("type", type_name(result.type))
            .add("width", result.width).add("height", result.height);
        if (volume) report.add("depth", result.depth);
        report.add("neighbours", neighbours_json).add("threads", 1).add("library_ms", library_ms)
            .add("read_ms", read_ms).add("write_ms", write_ms);
        std::printf("%s\n", report.text().c_str());
    }
    return exit_ok;
}

}  // namespace tool
