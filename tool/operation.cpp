// SPDX-License-Identifier: BSD-3-Clause
// The one-operation mode: output checked, input read (and converted), one library call, result
// written; an image or a volume.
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

// Runs one operation from input file to output file in a fixed order: check the output, read,
// convert if another type is asked for, call the library, write, then report. Three pixel types
// guide the run: the one read, the one computed in and the one stored in the file. Combinations
// that cannot work are refused before the pixels are converted or the output image is allocated.
// Failures leave as exceptions, so the closing JSON report is printed only after the write has
// succeeded. The same clock helper times the read and write phases, while the library time comes
// back from the call.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int run_operation(const settings &chosen) {
    // Format and element are settled from the settings alone, so a mistake in either shows before
    // the input is opened.
    const file_format format = output_format(chosen.output);
    const structuring_element element = make_structuring_element(chosen.element);
    // Before reading anything, so that an unusable output costs no work.
    check_writable(chosen.output);

    auto start = std::chrono::steady_clock::now();
    read_options reading = chosen.reading;
    // An element with depth needs neighbouring planes, so it turns on volume reading even when the
    // settings do not ask for it.
    reading.volume = chosen.volume || element.three_d();
    decoded_image input = read_image(chosen.input, reading);
    const plane_order order = input.order;
    // Has to wait until the input is decoded, since the plane count is not known earlier.
    if (input.pixels.depth > 1 && format != file_format::tiff)
        throw usage_error("'" + chosen.input + "' is a volume of " + std::to_string(input.pixels.depth) +
                          " planes, which '" + chosen.output + "' cannot hold: name the output .tif or .tiff");
    if (order.channels > 1 || order.frames > 1)
        input.notes.push_back("hyperstack of " + std::to_string(order.channels) + " channel(s), " +
                              std::to_string(order.slices) + " slice(s) and " + std::to_string(order.frames) +
                              " frame(s): each channel and frame on its own, the element's depth along the slices");
    const pixel_type read_type = input.pixels.type;
    // Without a requested type the operation works in the type that was read, and the conversion
    // below is skipped.
    pixel_type type = read_type;
    if (!chosen.type.empty()) parse_type(chosen.type, type);
    const bool jpeg = format == file_format::jpeg;
    // Tests the type computed in, not the type read: a real32 input converted to uint8 is judged
    // as uint8.
    if (!holds_type(format, type, chosen.scale))
        throw usage_error(std::string(type_name(type)) + " results do not fit the range of '" + chosen.output +
                          (jpeg ? "' (JPEG holds uint8)" : "' (PNG and PGM hold uint8 and uint16)") +
                          ": write .tif, or give --scale to map them to " + (jpeg ? "8" : "16") + " bits");
    const pixel_type stored = stored_type(format, type);
    // A given range needs a real32 side that is really mapped: real32 input converted to another
    // type, or real32 results stored as another type. A uint8 input computed and stored as uint8
    // has neither, so the range is refused rather than silently ignored.
    if (chosen.scale_range && !(read_type == pixel_type::real32 && type != read_type) &&
        !(type == pixel_type::real32 && stored != type))
        throw usage_error("--scale=MIN:MAX applies to real32 values, and this run maps none (" +
                          std::string(type_name(read_type)) + " input, " + type_name(stored) + " output)");
    if (type != read_type) {
        real_range range;  // real32 maps the given range or its finite one
        if (chosen.scale) {
            // Measured before the pixels are moved into the conversion. The scan also counts the
            // NaNs for the note, so it runs even when the user gave a range.
            const real_extent extent = finite_extent(input.pixels);
            range = chosen.scale_range.value_or(extent.range);
            input.notes.push_back(scale_note(read_type, type, range, extent.nans));
        }
        // Takes over the old pixels and puts the result in their place. Without --scale the
        // default range is passed along.
        input.pixels = convert_image(std::move(input.pixels), type, chosen.scale,
                                     "give --scale to map the ranges instead", range);
    }
    // Includes the conversion as well as decoding, but not the checks made before the clock
    // started.
    const double read_ms = milliseconds_since(start);
    if (!chosen.quiet)
        for (const std::string &note : input.notes) std::fprintf(stderr, "zrmorphop: note: %s\n", note.c_str());

    // The input, this output and the library's one intermediate are all the memory the run takes.
    const bool volume = reading.volume;
    image output(input.pixels.width, input.pixels.height, type, input.pixels.depth);
    zrm_options options = library_options(chosen, element);
    // The volume call counts elements, so one plane is width times height of them: 262144 for 512
    // by 512. The 2-D call is shown in rows with a unit of 1.
    progress_line progress(chosen.command, !chosen.quiet, chosen.progress_after, volume ? "planes" : "rows",
                           volume ? output.width * output.height : 1);
    options.progress = progress_line::report;
    // The library gets a plain pointer to this local object, which therefore has to stay alive
    // throughout the call.
    options.progress_user = &progress;
    const zrm_operation op = operation_code(chosen.command);
    const double library_ms = volume ? run_volume_morphology(op, input.pixels, order, output, element, options)
                                     : run_morphology(op, input.pixels, output, element, options);
    progress.finish();
    // The result no longer depends on the input's pixels, so they are dropped before writing. Code
    // below takes the extents from output; the input's format, description and plane order remain
    // usable.
    input.pixels = image();

    start = std::chrono::steady_clock::now();
    write_options writing;
    writing.scale = chosen.scale;
    writing.png_level = chosen.png_level;
    // Taken from the results, not the input, because the operation can change the range of values.
    const real_extent extent = finite_extent(output);
    const real_range range = chosen.scale_range.value_or(extent.range);
    // This second mapping, from computed to stored type, has its own note because it is known only
    // after the operation; the input's notes were printed earlier.
    if (stored != type && !chosen.quiet)
        std::fprintf(stderr, "zrmorphop: note: %s\n", scale_note(type, stored, range, extent.nans).c_str());
    writing.jpeg_quality = chosen.jpeg_quality;
    writing.description = input.description;
    write_image(chosen.output, output, writing, range);
    const double write_ms = milliseconds_since(start);

    // The report goes to stdout and the notes to stderr, so a program can parse the output without
    // filtering.
    if (chosen.json) {
        json_object element_json;
        element_json.add("shape", element.shape).add("description", element.description).add("width", element.width)
            .add("height", element.height).add("cells", element.on_cells()).add("anchor_x", element.anchor_x)
            .add("anchor_y", element.anchor_y);
        if (element.depth > 1) element_json.add("depth", element.depth).add("anchor_z", element.anchor_z);
        json_object report;
        report.add("operation", chosen.command).add("input", chosen.input).add("input_format", input.format)
            .add("input_type", type_name(read_type)).add("output", chosen.output).add("type", type_name(type))
            .add("width", output.width).add("height", output.height);
        // Follows the reading mode, not the plane count, so a volume of one plane still reports
        // its depth.
        if (volume) {
            report.add("depth", output.depth);
            if (order.channels > 1 || order.frames > 1)
                report.add("channels", order.channels).add("slices", order.slices).add("frames", order.frames);
        }
        // A negative thread count stands for automatic choice and is reported as "auto", which
        // makes this field a string in either case.
        report.add("element", element_json)
            .add("border", chosen.border).add("threads", chosen.threads < 0 ? std::string("auto") : std::to_string(chosen.threads))
            .add("library_ms", library_ms).add("read_ms", read_ms).add("write_ms", write_ms);
        std::printf("%s\n", report.text().c_str());
    }
    return exit_ok;
}

}  // namespace tool
