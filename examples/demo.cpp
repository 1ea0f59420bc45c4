// SPDX-License-Identifier: BSD-3-Clause
// zrmorphop_demo: runs the library's dilation and erosion on an image and writes the results as pictures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "zrmorphop.h"

#include "contact_sheet.hpp"
#include "demo_error.hpp"
#include "image_io.hpp"
#include "options.hpp"
#include "test_image.hpp"

namespace demo {
namespace {

// What a working type needs: its entry points and the mapping between file samples and its range.
template <typename T>
struct working_type;

template <>
struct working_type<uint8_t> {
    static constexpr const char *name = "uint8";
    static constexpr auto dilate = dilate_uint8_ipp;
    static constexpr auto erode = erode_uint8_ipp;
    // Expects u in 0 .. 1 and rounds to nearest: u = 0.5 gives 127.5, hence 128. Nothing is
    // clamped here, so a value outside the range would wrap in the cast.
    static uint8_t from_unit(double u) { return static_cast<uint8_t>(std::lround(u * 255)); }
    static double to_unit(uint8_t v) { return v / 255.0; }
};
template <>
struct working_type<uint16_t> {
    static constexpr const char *name = "uint16";
    static constexpr auto dilate = dilate_uint16_ipp;
    static constexpr auto erode = erode_uint16_ipp;
    // Fractions of 255 land exactly on multiples of 257, so 128 / 255 becomes 32896 and to_unit
    // gives the same fraction back.
    static uint16_t from_unit(double u) { return static_cast<uint16_t>(std::lround(u * 65535)); }
    static double to_unit(uint16_t v) { return v / 65535.0; }
};
template <>
struct working_type<int16_t> {
    static constexpr const char *name = "int16";
    static constexpr auto dilate = dilate_int16_ipp;
    static constexpr auto erode = erode_int16_ipp;
    // The unsigned 16-bit level is shifted down by 32768, so black is -32768 and white 32767. The
    // shift keeps the order of levels, so minima and maxima pick the same pixels as in uint16.
    static int16_t from_unit(double u) { return static_cast<int16_t>(std::lround(u * 65535) - 32768); }
    static double to_unit(int16_t v) { return (v + 32768) / 65535.0; }
};
template <>
struct working_type<float> {
    static constexpr const char *name = "real32";
    static constexpr auto dilate = dilate_real32_ipp;
    static constexpr auto erode = erode_real32_ipp;
    static float from_unit(double u) { return static_cast<float>(u); }
    static double to_unit(float v) { return v; }  // +-inf from the border clamps to black or white
};

// Holds references, so the image and the element must outlive it. `repeat` has to be at least 1
// for a library call to fill its output.
struct run_context {
    const gray_image &source;
    const structuring_element &element;
    int repeat;
};

// Converts the source to T once, runs the erosions and dilations on that copy, and turns each
// requested result back into an image. Composite operations reuse the intermediate vectors, which
// stay in T so that no precision is lost to file samples between two calls.
template <typename T>
class morphology_runner {
public:
    explicit morphology_runner(const run_context &context) : context_(context) {
        const gray_image &image = context.source;
        original_.resize(image.pixels.size());
        // The cast to double comes before the division, which would otherwise be an integer one
        // and leave nothing but 0 and 1.
        for (size_t k = 0; k < original_.size(); ++k)
            original_[k] = working_type<T>::from_unit(static_cast<double>(image.pixels[k]) / image.full_scale());
    }

    // The results by name, as images of the source's bit depth: each library call runs once however
    // many operations need it.
    std::map<std::string, gray_image> run(const std::vector<std::string> &operations) {
        std::map<std::string, gray_image> results;
        // True if at least one of the names was requested.
        auto wants = [&](std::initializer_list<const char *> names) {
            for (const char *name : names)
                if (std::find(operations.begin(), operations.end(), name) != operations.end()) return true;
            return false;
        };
        // Both stay empty unless a condition below fills them. Those conditions must name every
        // operation that reads the vector later, so a new composite has to be added there as well
        // as in its own branch.
        std::vector<T> dilated, eroded;
        if (wants({"dilate", "close", "gradient"})) dilated = call("dilate", working_type<T>::dilate, original_, "f");
        if (wants({"erode", "open", "gradient", "tophat"})) eroded = call("erode", working_type<T>::erode, original_, "f");
        if (wants({"dilate"})) results["dilate"] = samples(dilated);
        if (wants({"erode"})) results["erode"] = samples(eroded);
        // Opening and top-hat share this dilation of the eroded image: asking for both costs two
        // library calls in all, one erosion and one dilation.
        if (wants({"open", "tophat"})) {
            const std::vector<T> opened = call("dilate", working_type<T>::dilate, eroded, "erode(f)");
            if (wants({"open"})) results["open"] = samples(opened);
            if (wants({"tophat"})) results["tophat"] = difference(original_, opened);
        }
        // Closing erodes the dilated image, so "close" must stay in the list that fills `dilated`.
        if (wants({"close"})) results["close"] = samples(call("erode", working_type<T>::erode, dilated, "dilate(f)"));
        if (wants({"gradient"})) results["gradient"] = difference(dilated, eroded);
        return results;
    }

    double library_milliseconds() const { return total_ms_; }

private:
    using entry_point = void (*)(const T *, const double *, const uint8_t *, const double *, T *);

    // Runs one entry point context_.repeat times on the same input and keeps the last output and
    // the fastest time. `of` names the input in the printed line and has no effect on the call.
    std::vector<T> call(const char *operation, entry_point function, const std::vector<T> &input, const char *of) {
        const gray_image &image = context_.source;
        const structuring_element &element = context_.element;
        // x is the first, contiguous extent of both the image and the mask.
        const double image_size[2] = {static_cast<double>(image.width), static_cast<double>(image.height)};
        const double mask_size[2] = {static_cast<double>(element.width), static_cast<double>(element.height)};
        // Allocated and zeroed before the clock starts, so that the time covers the library call
        // alone.
        std::vector<T> output(input.size());
        double best_ms = 0;
        for (int run = 0; run < context_.repeat; ++run) {
            const auto start = std::chrono::steady_clock::now();
            function(input.data(), image_size, element.cells.data(), mask_size, output.data());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The first run sets the value, as the initial 0 would win every minimum.
            best_ms = run == 0 ? ms : std::min(best_ms, ms);
        }
        // The total adds up the fastest run of each call, not the time spent on all repeats.
        total_ms_ += best_ms;
        const std::string label = std::string(operation) + "_" + working_type<T>::name + "_ipp(" + of + ")";
        std::printf("  %-30s %dx%d by %dx%d  %9.3f ms%s\n", label.c_str(), image.width, image.height, element.width,
                    element.height, best_ms, context_.repeat > 1 ? " (fastest)" : "");
        return output;
    }

    // Results go through fractions of full scale one sample at a time, so that differences and file
    // output work for every type without a double per pixel.
    gray_image blank() const {
        // Takes its size and bit depth from the source, so the results keep the file's depth even
        // when T is narrower or wider.
        gray_image image;
        image.width = context_.source.width;
        image.height = context_.source.height;
        image.bits = context_.source.bits;
        image.pixels.resize(context_.source.pixels.size());
        return image;
    }

    // Clamping comes before scaling, so an infinity becomes 0 or full scale and never reaches
    // lround, whose result for it is unspecified.
    static uint16_t sample(double unit, int full_scale) {
        return static_cast<uint16_t>(std::lround(std::clamp(unit, 0.0, 1.0) * full_scale));
    }

    // Each operand of a difference is clamped on its own first: two equal infinities would
    // subtract to NaN, and clamping afterwards could not mend that.
    static double clamped_unit(T value) { return std::clamp(working_type<T>::to_unit(value), 0.0, 1.0); }

    gray_image samples(const std::vector<T> &values) const {
        gray_image image = blank();
        for (size_t k = 0; k < values.size(); ++k)
            image.pixels[k] = sample(working_type<T>::to_unit(values[k]), image.full_scale());
        return image;
    }

    // The vectors must be of equal length. For uint8 values 200 and 50 the fraction is 150 / 255,
    // which is 150 at a full scale of 255; a negative difference ends as 0 in sample.
    gray_image difference(const std::vector<T> &a, const std::vector<T> &b) const {
        gray_image image = blank();
        for (size_t k = 0; k < a.size(); ++k)
            image.pixels[k] = sample(clamped_unit(a[k]) - clamped_unit(b[k]), image.full_scale());
        return image;
    }

    // A reference, so the context must live as long as the runner; run_as receives it from
    // run_demo, where it outlasts the call.
    const run_context &context_;
    // Left unchanged by every call, because the top-hat subtracts from it at the end.
    std::vector<T> original_;
    double total_ms_ = 0;
};

template <typename T>
std::map<std::string, gray_image> run_as(const run_context &context, const std::vector<std::string> &operations,
                                         double &library_ms) {
    morphology_runner<T> runner(context);
    // The time is read after this, since the total grows while the operations run.
    auto results = runner.run(operations);
    library_ms = runner.library_milliseconds();
    return results;
}

// Names not listed fall through to the top-hat formula, so a new operation needs its own line
// here.
const char *operation_formula(const std::string &name) {
    if (name == "dilate") return "dilate(f)";
    if (name == "erode") return "erode(f)";
    if (name == "open") return "dilate(erode(f))";
    if (name == "close") return "erode(dilate(f))";
    if (name == "gradient") return "dilate(f) - erode(f)";
    return "f - dilate(erode(f))";
}

double mean_value(const gray_image &image) {
    double sum = 0;
    for (uint16_t pixel : image.pixels) sum += pixel;
    // An empty image has mean 0 instead of a division by zero.
    return image.pixels.empty() ? 0 : sum / image.pixels.size();
}

// Returns exit_ok or throws; main turns the exceptions into messages and exit statuses.
int run_demo(int argc, char **argv) {
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const options chosen = parse_options(argc, argv);
    if (chosen.help) {
        std::fputs(help_text(program).c_str(), stdout);
        return exit_ok;
    }
    const structuring_element element = make_structuring_element(chosen);

    std::vector<std::string> notes;
    const gray_image source = chosen.input.empty() ? make_test_image() : read_gray_image(chosen.input, notes);
    const std::string source_name = chosen.input.empty() ? "generated test image" : chosen.input;
    // Without a chosen type the source's depth decides, so that a 16-bit file is not reduced
    // unasked.
    const std::string type = !chosen.type.empty() ? chosen.type : source.bits == 16 ? "uint16" : "uint8";
    if (type == "uint8" && source.bits == 16) notes.push_back("16-bit samples reduced to 8 bits for the uint8 entry points");

    // Before any library call, so that an unusable folder costs no work; after the input files,
    // so that an unusable input leaves nothing behind.
    const std::filesystem::path folder(chosen.output_dir);
    std::error_code error;
    // A folder that already exists is not an error for this call; the error_code form lets the
    // message name the folder.
    std::filesystem::create_directories(folder, error);
    if (error) throw io_error("cannot create output folder '" + folder.string() + "': " + error.message());

    std::printf("zrmorphop demo\n");
    std::printf("  input    %s, %dx%d, %d-bit gray\n", source_name.c_str(), source.width, source.height, source.bits);
    for (const std::string &note : notes) std::printf("  note     %s\n", note.c_str());
    std::printf("  element  %s, anchor (%d, %d)\n", element.description.c_str(), element.anchor_x(), element.anchor_y());
    std::printf("  type     %s entry points\n", type.c_str());
    std::printf("library calls:\n");

    const run_context context{source, element, chosen.repeat};
    double library_ms = 0;
    std::map<std::string, gray_image> results;
    if (type == "uint8") results = run_as<uint8_t>(context, chosen.operations, library_ms);
    else if (type == "uint16") results = run_as<uint16_t>(context, chosen.operations, library_ms);
    else if (type == "int16") results = run_as<int16_t>(context, chosen.operations, library_ms);
    else results = run_as<float>(context, chosen.operations, library_ms);

    std::vector<std::string> written;
    // A name is recorded after its write returns, so a failed write that throws is not counted.
    // 16-bit images are saved a second time as PGM.
    auto save = [&](const std::string &stem, const gray_image &image) {
        write_gray_png((folder / (stem + ".png")).string(), image);
        written.push_back(stem + ".png");
        if (image.bits == 16) {
            write_gray_pgm16((folder / (stem + ".pgm")).string(), image);
            written.push_back(stem + ".pgm");
        }
    };

    std::printf("results (mean gray level, original %.1f):\n", mean_value(source));
    save("original", source);
    std::vector<labelled_image> tiles{{"original", source}};
    for (const std::string &name : chosen.operations) {
        // at() throws if run() produced no result under this name. The names must be distinct,
        // because the image is moved out at the end of the pass and a repeat would find it
        // emptied.
        gray_image &image = results.at(name);
        save(name, image);
        std::printf("  %-9s = %-22s mean %8.1f  -> %s\n", name.c_str(), operation_formula(name), mean_value(image),
                    (folder / (name + ".png")).string().c_str());
        // Must come last in the pass: save and mean_value still need the pixels that the move
        // takes away.
        tiles.push_back({name == "tophat" ? "top-hat" : name, std::move(image)});
    }

    const std::vector<std::string> title = {
        "zrmorphop: " + source_name + ", " + std::to_string(source.width) + "x" + std::to_string(source.height) +
            ", " + type,
        element.description};
    const rgb_picture sheet = make_contact_sheet(title, tiles, element);
    write_rgb_png((folder / "side-by-side.png").string(), sheet.width, sheet.height, sheet.rgb);
    // Counted before the summary prints: two operations on an 8-bit source make 1 + 2 + 1 = 4
    // files, on a 16-bit one 3 * 2 + 1 = 7.
    written.push_back("side-by-side.png");

    std::printf("summary: %zu operation(s) by %s on %dx%d %s; %.3f ms in the library; wrote %zu files to %s/"
                " (look at side-by-side.png)\n",
                chosen.operations.size(), element.description.c_str(), source.width, source.height, type.c_str(),
                library_ms, written.size(), folder.string().c_str());
    return exit_ok;
}

}  // namespace
}  // namespace demo

int main(int argc, char **argv) {
    try {
        return demo::run_demo(argc, argv);
    } catch (const demo::demo_error &error) {
        // Every error is one line on stderr.
        std::string message = error.what();
        // Usage errors gain the hint unless their message already mentions --help.
        if (error.status == demo::exit_usage_error && message.find("--help") == std::string::npos)
            message += " (see --help)";
        std::fprintf(stderr, "zrmorphop_demo: error: %s\n", message.c_str());
        return error.status;
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, and printed from a literal so that no
        // string has to be allocated when memory is short.
        std::fprintf(stderr, "zrmorphop_demo: error: out of memory\n");
        return demo::exit_io_error;
    } catch (const std::exception &error) {
        // Takes what the library or the standard containers throw, such as out_of_range from
        // results.at, and reports it with the I/O status.
        std::fprintf(stderr, "zrmorphop_demo: error: %s\n", error.what());
        return demo::exit_io_error;
    }
}
