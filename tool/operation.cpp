// SPDX-License-Identifier: BSD-3-Clause
// The one-operation mode: output checked, input read (and converted), one library call, result written.
#include "operation.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "conversions.hpp"
#include "image_files.hpp"
#include "morphology.hpp"
#include "progress.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int run_operation(const settings &chosen) {
    const file_format format = output_format(chosen.output);
    const structuring_element element = make_structuring_element(chosen.element);
    // Before reading anything, so that an unusable output costs no work.
    check_writable(chosen.output);

    auto start = std::chrono::steady_clock::now();
    decoded_image input = read_image(chosen.input, chosen.reading);
    const pixel_type read_type = input.pixels.type;
    pixel_type type = read_type;
    if (!chosen.type.empty()) parse_type(chosen.type, type);
    const bool jpeg = format == file_format::jpeg;
    if (!holds_type(format, type, chosen.scale))
        throw usage_error(std::string(type_name(type)) + " results do not fit the range of '" + chosen.output +
                          (jpeg ? "' (JPEG holds uint8)" : "' (PNG and PGM hold uint8 and uint16)") +
                          ": write .tif, or give --scale to map them to " + (jpeg ? "8" : "16") + " bits");
    const pixel_type stored = stored_type(format, type);
    if (chosen.scale_range && !(read_type == pixel_type::real32 && type != read_type) &&
        !(type == pixel_type::real32 && stored != type))
        throw usage_error("--scale=MIN:MAX applies to real32 values, and this run maps none (" +
                          std::string(type_name(read_type)) + " input, " + type_name(stored) + " output)");
    if (type != read_type) {
        real_range range;  // real32 maps the given range or its finite one
        if (chosen.scale) {
            const real_extent extent = finite_extent(input.pixels);
            range = chosen.scale_range.value_or(extent.range);
            input.notes.push_back(scale_note(read_type, type, range, extent.nans));
        }
        input.pixels = convert_image(std::move(input.pixels), type, chosen.scale,
                                     "give --scale to map the ranges instead", range);
    }
    const double read_ms = milliseconds_since(start);
    if (!chosen.quiet)
        for (const std::string &note : input.notes) std::fprintf(stderr, "zrmorphop: note: %s\n", note.c_str());

    // The input, this output and the library's one intermediate are all the memory the run takes.
    image output(input.pixels.width, input.pixels.height, type);
    zrm_options options = library_options(chosen, element);
    progress_line progress(chosen.command, !chosen.quiet, chosen.progress_after);
    options.progress = progress_line::report;
    options.progress_user = &progress;
    const double library_ms = run_morphology(operation_code(chosen.command), input.pixels, output, element, options);
    progress.finish();
    input.pixels = image();

    start = std::chrono::steady_clock::now();
    write_options writing;
    writing.scale = chosen.scale;
    writing.png_level = chosen.png_level;
    const real_extent extent = finite_extent(output);
    const real_range range = chosen.scale_range.value_or(extent.range);
    if (stored != type && !chosen.quiet)
        std::fprintf(stderr, "zrmorphop: note: %s\n", scale_note(type, stored, range, extent.nans).c_str());
    writing.jpeg_quality = chosen.jpeg_quality;
    write_image(chosen.output, output, writing, range);
    const double write_ms = milliseconds_since(start);

    if (chosen.json) {
        json_object element_json;
        element_json.add("shape", element.shape).add("description", element.description).add("width", element.width)
            .add("height", element.height).add("cells", element.on_cells()).add("anchor_x", element.anchor_x)
            .add("anchor_y", element.anchor_y);
        json_object report;
        report.add("operation", chosen.command).add("input", chosen.input).add("input_format", input.format)
            .add("input_type", type_name(read_type)).add("output", chosen.output).add("type", type_name(type))
            .add("width", output.width).add("height", output.height).add("element", element_json)
            .add("border", chosen.border).add("threads", chosen.threads < 0 ? std::string("auto") : std::to_string(chosen.threads))
            .add("library_ms", library_ms).add("read_ms", read_ms).add("write_ms", write_ms);
        std::printf("%s\n", report.text().c_str());
    }
    return exit_ok;
}

}  // namespace tool
