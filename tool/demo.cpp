// SPDX-License-Identifier: BSD-3-Clause
// zrmorphop demo: runs the operations on an image and writes each result, then the side-by-side sheet.
#include "demo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "contact_sheet.hpp"
#include "formats.hpp"
#include "image_files.hpp"
#include "morphology.hpp"
#include "progress.hpp"
#include "test_image.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// Samples are fractions of full scale; a working type holds them over its whole range (real32: 0 to 1).
template <typename T>
double span() {
    return std::is_floating_point_v<T> ? 1.0 : double(std::numeric_limits<T>::max()) - std::numeric_limits<T>::lowest();
}
template <typename T>
T from_unit(double u) {
    // There is no clamp here, so u must already lie between 0 and 1; run_all ensures it by
    // dividing by full scale. An 8-bit 128 becomes 128 / 255 * 65535 = 32896, stored in int16 as
    // 32896 - 32768 = 128.
    if constexpr (std::is_floating_point_v<T>) return static_cast<T>(u);
    else return static_cast<T>(std::lround(u * span<T>()) + static_cast<long>(std::numeric_limits<T>::lowest()));
}
template <typename T>
double to_unit(T v) {
    // Adding the offset back makes this the inverse of from_unit: int16 128 is 32896 / 65535,
    // which is 128 again at 8 bits.
    return (double(v) - (std::is_floating_point_v<T> ? 0.0 : double(std::numeric_limits<T>::lowest()))) / span<T>();
}
// A difference (gradient, top-hats), never negative here; int16 runs with wrapping arithmetic, so its
// bits read as uint16 are the exact difference of two samples.
template <typename T>
double difference_unit(T v) {
    // For example 30000 - (-30000) = 60000 wraps to -5536 in int16, and the cast to uint16 gives
    // 60000 back. Reading it through to_unit would add an offset that a difference does not have.
    if constexpr (std::is_same_v<T, int16_t>) return static_cast<uint16_t>(v) / 65535.0;
    else if constexpr (std::is_floating_point_v<T>) return v;
    else return v / span<T>();
}

// Brings a decoded file of any pixel type to gray samples of 8 or 16 bits, adding a note where the
// numbers shown differ from those stored. Only uint8 stays at 8 bits; the other types use 16.
gray_image samples_of(const decoded_image &file, std::vector<std::string> &notes) {
    const image &pixels = file.pixels;
    gray_image samples;
    samples.width = static_cast<int>(pixels.width);
    samples.height = static_cast<int>(pixels.height);
    samples.bits = pixels.type == pixel_type::uint8 ? 8 : 16;
    samples.pixels.resize(static_cast<size_t>(pixels.width) * pixels.height);
    if (pixels.type == pixel_type::int16) notes.push_back("int16 samples shown shifted by 32768");
    if (pixels.type == pixel_type::real32) notes.push_back("real32 samples shown from 0 to 1 in 16 bits");
    with_type(pixels.type, [&](auto *type) {
        using T = std::remove_pointer_t<decltype(type)>;
        const T *in = pixels.pixels<T>();
        // Integer samples come back exactly, apart from the int16 shift that takes -32768 to 0 and
        // 0 to 32768. The clamp matters for real32, where 1.7 is shown as 65535 and -0.2 as 0.
        for (size_t k = 0; k < samples.pixels.size(); ++k)
            samples.pixels[k] = static_cast<uint16_t>(std::lround(std::clamp(to_unit(in[k]), 0.0, 1.0) * samples.full_scale()));
        return 0;
    });
    return samples;
}

// Names must be the canonical ones: whatever matches none of the tests gets the black-hat formula.
const char *operation_formula(const std::string &name) {
    if (name == "dilate") return "dilate(f)";
    if (name == "erode") return "erode(f)";
    if (name == "open") return "dilate(erode(f))";
    if (name == "close") return "erode(dilate(f))";
    if (name == "gradient") return "dilate(f) - erode(f)";
    if (name == "tophat") return "f - dilate(erode(f))";
    return "erode(dilate(f)) - f";
}

double mean_value(const gray_image &image) {
    double sum = 0;
    for (uint16_t pixel : image.pixels) sum += pixel;
    // An empty image gives 0 instead of dividing zero by zero.
    return image.pixels.empty() ? 0 : sum / image.pixels.size();
}

// Writes the samples as an 8-bit PNG (16-bit ones by their high byte) and, for 16 bits, a PGM with
// every bit; returns the names written.
std::vector<std::string> save(const std::filesystem::path &folder, const std::string &stem, const gray_image &samples) {
    raster_layout layout;
    layout.width = samples.width;
    layout.height = samples.height;
    // Keeping the high byte turns 43981 (0xABCD) into 171 (0xAB); 8-bit samples pass unshifted.
    const int shift = samples.bits == 16 ? 8 : 0;
    write_png((folder / (stem + ".png")).string(), layout, [&](int64_t y, unsigned char *row) {
        for (int x = 0; x < samples.width; ++x) row[x] = static_cast<unsigned char>(samples.at(x, int(y)) >> shift);
    }, 6);
    // At 8 bits the PNG already holds every bit, so no PGM is needed.
    if (samples.bits != 16) return {stem + ".png"};
    layout.bits = 16;
    write_pgm((folder / (stem + ".pgm")).string(), layout, [&](int64_t y, unsigned char *row) {
        // The row callback takes samples in the machine's byte order, so the 16-bit values are
        // copied without swapping.
        std::copy_n(&samples.pixels[static_cast<size_t>(y) * samples.width], samples.width, reinterpret_cast<uint16_t *>(row));
    });
    return {stem + ".png", stem + ".pgm"};
}

// Collects what the run produces: run_all computes each operation and hands it to keep, which adds
// the file names and the tile. The settings, element and source are held by reference, so they
// must outlive this object; run_demo keeps them as locals for that long.
struct demo_run {
    const settings &chosen;
    const structuring_element &element;
    const gray_image &source;
    std::filesystem::path folder;
    std::vector<labelled_image> tiles;
    std::vector<std::string> written;
    double library_ms = 0;

    template <typename T>
    void run_all(pixel_type type) {
        // The working image is filled once and serves as input to every operation, while result is
        // overwritten by each, so its samples have to be taken before the next operation starts.
        image working(source.width, source.height, type), result(source.width, source.height, type);
        for (size_t k = 0; k < source.pixels.size(); ++k)
            working.pixels<T>()[k] = from_unit<T>(static_cast<double>(source.pixels[k]) / source.full_scale());
        zrm_options options = library_options(chosen, element);
        // Wrapping is what difference_unit relies on: in int16, the full difference of 65535 is
        // stored as -1 and read back as 65535.
        options.arithmetic = ZRM_WRAP;
        for (const std::string &name : chosen.operations) {
            // The options point at this object, which lives for one pass of the loop and covers
            // all repeats of the operation; the next pass must set the pointer anew before its
            // calls.
            progress_line progress(name, !chosen.quiet, chosen.progress_after);
            options.progress = progress_line::report;
            options.progress_user = &progress;
            double best_ms = 0;
            for (int run = 0; run < chosen.repeat; ++run) {
                const double ms = run_morphology(operation_code(name), working, result, element, options);
                best_ms = run == 0 ? ms : std::min(best_ms, ms);
            }
            progress.finish();
            // Only the fastest repeat counts, so the total in the summary is less than the time
            // spent when --repeat style runs take several turns.
            library_ms += best_ms;
            const std::string label = "zrm_morph " + name + " " + type_name(type);
            std::printf("  %-30s %dx%d by %dx%d  %9.3f ms%s\n", label.c_str(), source.width, source.height,
                        element.width, element.height, best_ms, chosen.repeat > 1 ? " (fastest)" : "");
            keep(name, samples_of_result<T>(result, name == "gradient" || name == "tophat" || name == "blackhat"));
        }
    }

    template <typename T>
    gray_image samples_of_result(const image &result, bool difference) const {
        // Copying the source takes over its extents and bit depth; every sample is then replaced.
        // Results are therefore shown at the source's depth whatever type was computed: a uint8
        // 200 for a 16-bit source becomes 200 / 255 * 65535 = 51400.
        gray_image samples = source;
        const T *values = result.pixels<T>();
        for (size_t k = 0; k < samples.pixels.size(); ++k) {
            // The zero point depends on the operation. An int16 0 is mid-gray in a dilation, whose
            // scale starts at -32768, but black in a gradient, where it means no difference.
            const double unit = difference ? difference_unit(values[k]) : to_unit(values[k]);
            samples.pixels[k] = static_cast<uint16_t>(std::lround(std::clamp(unit, 0.0, 1.0) * samples.full_scale()));
        }
        return samples;
    }

    // Each result is written as it is made; only its thumbnail stays for the sheet.
    void keep(const std::string &name, const gray_image &samples) {
        for (const std::string &file : save(folder, name, samples)) written.push_back(file);
        std::printf("  %-9s = %-22s mean %8.1f  -> %s\n", name.c_str(), operation_formula(name), mean_value(samples),
                    (folder / (name + ".png")).string().c_str());
        // Flushed so that each result shows up as soon as it is ready, even when stdout is
        // buffered into a pipe.
        std::fflush(stdout);
        // The hyphenated names are for the tile's label; the files keep the operation's own name.
        tiles.push_back({name == "tophat" ? "top-hat" : name == "blackhat" ? "black-hat" : name, make_thumbnail(samples)});
    }
};

}  // namespace

// The order of the steps matters: element and input are read and checked first, then the folder is
// made, then the original is saved and the operations run, and the sheet comes last because it
// needs all the tiles.
int run_demo(const settings &chosen) {
    const structuring_element element = make_structuring_element(chosen.element);
    if (element.depth > 1)
        throw usage_error("mask '" + chosen.element.mask_path + "' has " + std::to_string(element.depth) +
                          " pages, a 3-D element: the demo shows 2-D elements; run an operation on a stack instead");
    std::vector<std::string> notes;
    gray_image source;
    if (chosen.input.empty()) {
        source = make_test_image();
    } else {
        const decoded_image file = read_image(chosen.input, chosen.reading);
        // The file's own notes are taken first; samples_of appends to the same list, and assigning
        // afterwards would lose what it added.
        notes = file.notes;
        source = samples_of(file, notes);
    }
    const std::string source_name = chosen.input.empty() ? "generated test image" : chosen.input;
    // The type follows the sample depth unless one was chosen, so int16 and real32 inputs, which
    // samples_of turns into 16 bits, run as uint16 by default.
    pixel_type type = source.bits == 16 ? pixel_type::uint16 : pixel_type::uint8;
    if (!chosen.type.empty()) parse_type(chosen.type, type);
    if (type == pixel_type::uint8 && source.bits == 16) notes.push_back("16-bit samples reduced to 8 bits for uint8");

    // Before any library call, so that an unusable folder costs no work; after the input files,
    // so that an unusable input leaves nothing behind.
    const std::filesystem::path folder(chosen.output);
    std::error_code error;
    // A folder that already exists is not an error, and the error_code form reports a failure
    // without throwing, so it can be raised as an io_error with the folder's name.
    std::filesystem::create_directories(folder, error);
    if (error) throw io_error("cannot create output folder '" + folder.string() + "': " + error.message());

    std::printf("zrmorphop demo\n");
    std::printf("  input    %s, %dx%d, %d-bit gray\n", source_name.c_str(), source.width, source.height, source.bits);
    for (const std::string &note : notes) std::printf("  note     %s\n", note.c_str());
    std::printf("  element  %s, anchor (%d, %d)\n", element.description.c_str(), element.anchor_x, element.anchor_y);
    std::printf("  type     %s\n", type_name(type));

    // The values follow the order of the fields, so a field added or moved in demo_run must be
    // matched here.
    demo_run run{chosen, element, source, folder, {}, {}, 0};
    run.written = save(folder, "original", source);
    run.tiles.push_back({"original", make_thumbnail(source)});
    std::printf("library calls and results (mean gray level, original %.1f), each written as it is made:\n",
                mean_value(source));
    // Turns the type chosen at run time into the template argument of run_all; the returned 0 is
    // not used.
    with_type(type, [&](auto *t) {
        run.run_all<std::remove_pointer_t<decltype(t)>>(type);
        return 0;
    });

    const std::vector<std::string> title = {
        "zrmorphop: " + source_name + ", " + std::to_string(source.width) + "x" + std::to_string(source.height) +
            ", " + type_name(type),
        element.description};
    const rgb_picture sheet = make_contact_sheet(title, run.tiles, element);
    raster_layout layout;
    layout.width = sheet.width;
    layout.height = sheet.height;
    layout.channels = 3;
    write_png((folder / "side-by-side.png").string(), layout, [&](int64_t y, unsigned char *row) {
        // Each pixel takes 3 bytes, so in a sheet 800 pixels wide row 2 starts at byte 4800.
        std::copy_n(&sheet.rgb[static_cast<size_t>(y) * sheet.width * 3], sheet.width * 3, row);
    }, 6);
    run.written.push_back("side-by-side.png");

    // The count includes the original and the sheet. Seven operations give 1 + 7 + 1 = 9 files
    // from an 8-bit source, and 2 * 8 + 1 = 17 from a 16-bit one, where the sheet has no PGM.
    std::printf("summary: %zu operation(s) by %s on %dx%d %s; %.3f ms in the library; wrote %zu files to %s/"
                " (look at side-by-side.png)\n",
                chosen.operations.size(), element.description.c_str(), source.width, source.height, type_name(type),
                run.library_ms, run.written.size(), folder.string().c_str());
    return exit_ok;
}

}  // namespace tool
