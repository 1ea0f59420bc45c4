// SPDX-License-Identifier: BSD-3-Clause
// Declares the subcommands and options to CLI11, checks their values and builds the structuring element.
#include "cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli_reconstruction.hpp"
#include "cli_values.hpp"
#include "help_text.hpp"
#include "tool_error.hpp"
#include "zrmorph.h"

namespace tool {
namespace {

// Turns the command line into one settings value and, in a separate step, the element part of it
// into a structuring element. parse_command_line declares the subcommands, and their options write
// either straight into settings or as text into raw_options; after CLI11 has parsed,
// check_settings converts what the commands share and the rest of parse_command_line handles what
// differs between them. The subcommands are bound to the same two objects, which works because
// exactly one subcommand may run. An element's size and angle stay text until
// make_structuring_element, because their meaning and limits depend on the shape.
constexpr int max_radius = 200, max_side = 401, max_line = 801;
// A 3-D element's cells grow with the cube of its side: 201^3 is 8 million.
constexpr int max_radius_3d = 100, max_side_3d = 201;

// check_settings accepts these names and make_structuring_element builds them. The line is built
// there by falling through the other branches, so a name added here without a branch of its own
// would become a line.
const std::vector<std::string> shapes = {"disk", "square", "rect", "diamond", "line", "mask", "ball", "cube", "octahedron"};
// The 3-D names, a subset of shapes. They are refused by the demo and together with --page.
const std::vector<std::string> solid_shapes = {"ball", "cube", "octahedron"};
const std::vector<std::string> borders = {"ignore", "constant", "nearest", "reflect", "mirror", "wrap"};
// float32 is not listed because check_settings turns it into real32 before it searches here.
const std::vector<std::string> types = {"uint8", "uint16", "int16", "real32"};
// scikit-image's names for the operations, accepted as the subcommands' aliases and in --ops.
const std::vector<std::pair<std::string, std::string>> aliases = {
    {"dilation", "dilate"}, {"erosion", "erode"}, {"opening", "open"}, {"closing", "close"},
    {"white_tophat", "tophat"}, {"black_tophat", "blackhat"}};
// The reconstructions, with scikit-image's and scipy's names as aliases.
const std::vector<std::pair<std::string, std::string>> reconstructions = {{"reconstruct", "reconstruction"},
                                                                          {"fill-holes", "fill_holes"}};

// The first word names the subcommand; one that names none is refused here with the nearest name,
// which CLI11 would only report as a missing subcommand.
void check_command_word(const std::string &word) {
    // Two lists are kept: names holds the main names printed in the message, while valid adds the
    // aliases, so that an alias is accepted and can also be the suggestion.
    std::vector<std::string> names = all_operations();
    for (const auto &command : reconstructions) names.push_back(command.first);
    names.push_back("demo");
    std::vector<std::string> valid = names;
    for (const auto &alias : aliases) valid.push_back(alias.first);
    for (const auto &command : reconstructions) valid.push_back(command.second);
    if (contains(valid, word)) return;
    const std::string *nearest = &valid[0];
    // The strict comparison keeps the earlier name on a tie. The pointer stays good because valid
    // does not grow any more.
    for (const std::string &name : valid)
        if (edit_distance(word, name) < edit_distance(word, *nearest)) nearest = &name;
    // A suggestion is made only within two edits, or a third of the word's length if that is more.
    // "dilte" is one edit from "dilate" and gets it suggested; "xyz" is four edits from its
    // nearest name and gets only the list.
    const bool near = edit_distance(word, *nearest) <= std::max<size_t>(2, word.size() / 3);
    throw usage_error("unknown operation '" + word + "': " + (near ? "did you mean '" + *nearest + "'? " : "") +
                      "choose from " + joined(names, ", "));
}

// Splits the list at commas, turns aliases into main names, drops duplicates and returns the rest
// in the order of all_operations: "erosion,open,dilate,open" gives dilate, erode, open.
std::vector<std::string> parse_operations(const std::string &list) {
    std::vector<std::string> wanted;
    size_t start = 0;
    // The test is <= so that the empty name after a trailing comma, or in an empty list, is still
    // looked at and refused. For "open" the only pass sets start to 5, past the size of 4, and the
    // loop ends.
    while (start <= list.size()) {
        // Without a further comma find returns npos, which min cuts down to the end of the list.
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, comma - start);
        for (const auto &alias : aliases)
            if (name == alias.first) name = alias.second;
        if (name == "top-hat") name = "tophat";
        if (name == "black-hat") name = "blackhat";
        if (name == "all") {
            // Replaces what was gathered so far. The names after "all" are still checked, so an
            // unknown one fails, and the known ones are already present.
            wanted = all_operations();
        } else if (!contains(all_operations(), name)) {
            throw usage_error("unknown operation '" + name + "' in --ops: choose from " +
                              joined(all_operations(), ", ") + " or all");
        } else if (!contains(wanted, name)) {
            wanted.push_back(name);
        }
        start = comma + 1;
    }
    std::vector<std::string> ordered;  // the fixed order keeps the picture's layout the same
    for (const std::string &name : all_operations())
        if (contains(wanted, name)) ordered.push_back(name);
    return ordered;
}

// Options as text, checked here so that every message names the option and the accepted values.
struct raw_options {
    // An empty string means that the option was not given, so the default in settings stays. The
    // four fields that start with text carry their default in it and are read the same way as
    // typed text.
    std::string threads = "auto", type, channel, page, max_pixels, png_level, jpeg_quality, cval, ops = "all", repeat = "1";
    std::string progress_after = "1", scale;
};

// --scale=MIN:MAX: the real32 values mapped onto an integer type's whole range.
real_range scale_range(const std::string &text) {
    // The search starts at the second character so that MIN has at least one: ":5" finds no colon
    // and fails.
    const size_t colon = text.find(':', 1);
    // Throws on every call, so the lines after a check run only if it passed.
    const auto fail = [&] {
        throw usage_error("bad --scale range '" + text + "': expected --scale=MIN:MAX with MIN below MAX, e.g. --scale=-50:3000");
    };
    if (colon == std::string::npos) fail();
    char *end = nullptr;
    const std::string low = text.substr(0, colon), high = text.substr(colon + 1);
    // end points into the text of low and has to be tested before the next strtod call reuses it.
    // For "-50:3000" low is "-50" and high is "3000"; for "1:2:3" high is "2:3", where the parse
    // stops at the colon and fails.
    const double a = std::strtod(low.c_str(), &end);
    if (low.empty() || *end || !std::isfinite(a)) fail();
    const double b = std::strtod(high.c_str(), &end);
    // Equal ends are refused as well, since a range without width cannot be stretched onto another
    // one.
    if (high.empty() || *end || !std::isfinite(b) || !(a < b)) fail();
    return {a, b};
}

// Shared by the operations and the demo. The values are stored unchecked: check_settings looks at
// the shape and the mask, make_structuring_element at the size and the angle.
void add_element_options(CLI::App &command, settings &chosen) {
    command.add_option("-s,--shape", chosen.element.shape,
                       "disk, square, rect, diamond, line, mask; 3-D: ball, cube, octahedron (default disk)")
        ->group("Structuring element");
    command.add_option("-r,--size", chosen.element.size,
                       "disk, diamond, ball, octahedron: radius; square, cube: side; rect: WxH; line: length")
        ->group("Structuring element");
    command.add_option("-a,--angle", chosen.element.angle, "line only: degrees counter-clockwise from +x (default 0)")
        ->group("Structuring element");
    command.add_option("-m,--mask", chosen.element.mask_path, "the element from an image; implies --shape mask")
        ->group("Structuring element");
}

// threads: whether the command's library work can be split (the reconstructions run on one thread).
void add_input_options(CLI::App &command, raw_options &raw, bool threads = true) {
    command.add_option("--channel", raw.channel, "keep channel N (from 0) of a colour image instead of its gray");
    command.add_option("--page", raw.page, "TIFF: read page N (from 0; default 0)");
    command.add_option("--max-pixels", raw.max_pixels,
                       "refuse inputs of more pixels, from their header (default " + std::to_string(max_image_pixels) + ")");
    // Where the option is not declared, raw.threads keeps "auto" and check_settings still finds a
    // valid value.
    if (threads)
        command.add_option("--threads", raw.threads, "auto (default), 0 = every core, 1 = no threads, N = at most N");
    command.add_option("--progress-after", raw.progress_after,
                       "seconds of library work before the progress line shows (default 1)");
    // Bound to no variable; check_settings asks the parsed command how often the flag occurred.
    command.add_flag("-q,--quiet", "no notes and no progress line on stderr");
}

// Converts and checks the options that several commands share. It needs chosen.command to be set
// already, because the test for the demo's 3-D shapes reads it.
void check_settings(settings &chosen, const raw_options &raw, const CLI::App &command) {
    if (!contains(shapes, chosen.element.shape))
        throw usage_error("unknown shape '" + chosen.element.shape + "': choose from " + joined(shapes, ", "));
    const CLI::Option *shape = command.get_option_no_throw("--shape");  // the reconstructions have none
    // The count tells a typed --shape from the default: --mask FILE alone passes although the
    // shape is still "disk", but --mask FILE --shape disk is refused.
    if (!chosen.element.mask_path.empty() && shape && shape->count() && chosen.element.shape != "mask")
        throw usage_error("--mask cannot be combined with --shape " + chosen.element.shape);
    // Comes after the conflict test, which needs the shape as it was typed. The reconstructions'
    // --mask-element fills the same path and so also ends up as a mask here.
    if (!chosen.element.mask_path.empty()) chosen.element.shape = "mask";
    // Numbers run from 0 to 1024, so the automatic choice can be asked for only by its word; a
    // typed -1 is out of range.
    chosen.threads = raw.threads == "auto" ? ZRM_THREADS_AUTO : whole_number(raw.threads, "thread count", 0, 1024);
    chosen.type = raw.type == "float32" ? "real32" : raw.type;  // numpy's name for it
    if (!chosen.type.empty() && !contains(types, chosen.type))
        throw usage_error("unknown type '" + raw.type + "': the tool works in " + joined(types, ", ") +
                          " (float32 is real32)");
    // Only the number's range is checked here. Whether the image has such a channel is known once
    // it is opened, and choose_channel refuses one that it lacks.
    if (!raw.channel.empty()) chosen.reading.channel = whole_number(raw.channel, "channel", 0, 65535);
    if (!raw.page.empty()) chosen.reading.page = whole_number(raw.page, "page", 0, 65535);
    if (chosen.command == "demo" && contains(solid_shapes, chosen.element.shape))
        throw usage_error("--shape " + chosen.element.shape + " is 3-D: the demo shows 2-D elements; run an operation on a stack instead");
    if (!raw.max_pixels.empty()) {
        char *end = nullptr;
        // strtoull reports overflow through errno but does not reset it on success, so an old
        // ERANGE would make a good number fail.
        errno = 0;
        const unsigned long long value = std::strtoull(raw.max_pixels.c_str(), &end, 10);
        // strtoull accepts a minus sign and wraps the value, which would turn "-1" into the
        // largest possible limit, hence the test of the first character.
        if (raw.max_pixels.empty() || raw.max_pixels[0] == '-' || *end || errno == ERANGE || value == 0)
            throw usage_error("bad pixel limit '" + raw.max_pixels + "': expected a whole number above 0");
        chosen.reading.limit.max_pixels = value;
    }
    chosen.progress_after = real_number(raw.progress_after, "--progress-after seconds");
    chosen.quiet = command.count("--quiet") > 0;
}

void add_output_options(CLI::App &command, settings &chosen, raw_options &raw) {
    command.add_option("--png-level", raw.png_level, "zlib level 0 to 9 of a PNG output (default 6)");
    command.add_option("--jpeg-quality", raw.jpeg_quality, "quality 1 to 100 of a JPEG output (default 90)");
    command.add_flag("--json", chosen.json, "print what ran and the times as one JSON object on stdout");
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// order is also the one in which the subcommands are declared.
const std::vector<std::string> &all_operations() {
    static const std::vector<std::string> names = {"dilate", "erode", "open", "close", "gradient", "tophat", "blackhat"};
    return names;
}

// Declares everything, parses, then checks in stages: the options shared by the commands first,
// then those of the reconstructions, the demo or the operations, each ending in its own return.
std::optional<settings> parse_command_line(int argc, char **argv) {
    CLI::App app(summary_text(), "zrmorphop");
    app.set_version_flag("--version", std::string("zrmorphop ") + ZRM_VERSION_STRING);
    app.require_subcommand(1);
    app.footer(main_footer());
    // The options keep references to these two objects, so both have to stay in scope until
    // app.parse has returned.
    settings chosen;
    raw_options raw;
    std::vector<CLI::App *> commands;
    for (const std::string &name : all_operations()) {
        CLI::App *command = app.add_subcommand(name, operation_summary(name));
        for (const auto &alias : aliases)
            if (alias.second == name) command->alias(alias.first);
        command->add_option("INPUT", chosen.input, "PNG, JPEG, TIFF or binary PGM/PPM file")->required();
        command->add_option("OUTPUT", chosen.output, "the result: .png, .jpg/.jpeg, .tif/.tiff or .pgm")->required();
        add_element_options(*command, chosen);
        command->add_option("--border", chosen.border, "ignore (default), constant, nearest, reflect, mirror or wrap");
        command->add_option("--cval", raw.cval, "--border constant: the value outside the image (default 0)");
        command->add_option("-t,--type", raw.type, "convert the input to uint8, uint16, int16 or real32 (float32) first");
        // As a flag it takes a value only in the form --scale=MIN:MAX. After a bare --scale the
        // next word is left for INPUT or OUTPUT.
        command->add_flag("--scale", raw.scale,
                          "map ranges where a type or format cannot hold the values (real32: its finite range, "
                          "or --scale=MIN:MAX)");
        command->add_option("--arithmetic", chosen.arithmetic, "integer differences: saturate (default) or wrap");
        add_output_options(*command, chosen, raw);
        command->add_flag("--volume", chosen.volume,
                          "read every TIFF page as a plane of a volume, also for a 2-D element (implied by a 3-D one)");
        add_input_options(*command, raw);
        command->footer(element_footer() + operation_footer());
        commands.push_back(command);
    }
    // Passes false so that the reconstructions get no --threads option.
    const auto add_common = [&](CLI::App &command) {
        add_output_options(command, chosen, raw);
        add_input_options(command, raw, false);
    };
    for (CLI::App *command : add_reconstruction_commands(app, chosen, reconstructions, add_common))
        commands.push_back(command);
    CLI::App *demo = app.add_subcommand("demo", "every operation on an image (or a test image), PNGs and a labelled sheet");
    demo->add_option("INPUT", chosen.input, "PNG, JPEG, TIFF or binary PGM/PPM file (default: a generated test image)");
    demo->add_option("-o,--output", chosen.output, "folder for the pictures, created if missing (default demo-out)");
    add_element_options(*demo, chosen);
    demo->add_option("-p,--ops", raw.ops, "comma-separated from " + joined(all_operations(), ", ") + ", or all (default)");
    demo->add_option("-t,--type", raw.type, "work in uint8, uint16, int16 or real32 (float32) (default: the input's depth)");
    demo->add_option("-n,--repeat", raw.repeat, "run every library call N times (1 to 1000), report the fastest");
    add_input_options(*demo, raw);
    demo->footer(element_footer() + demo_footer());
    commands.push_back(demo);

    // Has to run before app.parse to give the better message. A first argument with a dash, such
    // as --help or --version, is left to CLI11.
    if (argc > 1 && argv[1][0] != '-') check_command_word(argv[1]);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // CLI11 reports a request for help or the version as an exception with exit code 0;
        // app.exit prints the text, and the empty result tells the caller that there is nothing to
        // run.
        if (error.get_exit_code() == 0) {
            app.exit(error);
            return std::nullopt;
        }
        std::string message = error.what();
        // Keeps the promise of one-line messages, since CLI11's text may contain line breaks.
        std::replace(message.begin(), message.end(), '\n', ' ');
        throw usage_error(message);
    }
    for (CLI::App *command : commands)
        if (command->parsed()) {
            // get_name gives the main name even if an alias was typed, so "erosion" arrives as
            // "erode" and the comparisons below need no aliases.
            chosen.command = command->get_name();
            check_settings(chosen, raw, *command);
        }
    // Returns before the checks of border, arithmetic and scale, which these commands do not
    // declare.
    if (chosen.command == "reconstruct" || chosen.command == "fill-holes") {
        check_reconstruction_settings(chosen);
        if (!raw.png_level.empty()) chosen.png_level = whole_number(raw.png_level, "PNG level", 0, 9);
        if (!raw.jpeg_quality.empty()) chosen.jpeg_quality = whole_number(raw.jpeg_quality, "JPEG quality", 1, 100);
        if (!raw.page.empty() && chosen.volume)
            throw usage_error("--page reads one page, and a volume takes them all: give one or the other");
        return chosen;
    }
    if (chosen.command == "demo") {
        if (chosen.output.empty()) chosen.output = "demo-out";
        chosen.operations = parse_operations(raw.ops);
        chosen.repeat = whole_number(raw.repeat, "repeat count", 1, 1000);
        return chosen;
    }
    // Only the seven operations reach this point.
    if (!contains(borders, chosen.border))
        throw usage_error("unknown border '" + chosen.border + "': choose from " + joined(borders, ", "));
    if (!raw.cval.empty()) {
        if (chosen.border != "constant") throw usage_error("--cval applies only to --border constant");
        chosen.cval = real_number(raw.cval, "--cval value");
        // Tells a typed --cval 0 from the default of 0.
        chosen.cval_given = true;
    }
    if (chosen.arithmetic != "saturate" && chosen.arithmetic != "wrap")
        throw usage_error("unknown arithmetic '" + chosen.arithmetic + "': choose saturate or wrap");
    chosen.scale = !raw.scale.empty();
    if (chosen.scale && raw.scale != "true") chosen.scale_range = scale_range(raw.scale);  // a bare --scale is "true"
    if (!raw.png_level.empty()) chosen.png_level = whole_number(raw.png_level, "PNG level", 0, 9);
    if (!raw.jpeg_quality.empty()) chosen.jpeg_quality = whole_number(raw.jpeg_quality, "JPEG quality", 1, 100);
    // A 3-D shape reads a volume without setting chosen.volume, so both have to be tested.
    if (!raw.page.empty() && (chosen.volume || contains(solid_shapes, chosen.element.shape)))
        throw usage_error("--page reads one page, and a volume takes them all: give one or the other");
    return chosen;
}

// Expects a shape name that check_settings has accepted. An empty size selects the shape's
// default, and the limits keep the number of cells bounded.
structuring_element make_structuring_element(const element_settings &chosen) {
    const std::string &shape = chosen.shape;
    if (!chosen.angle.empty() && shape != "line") throw usage_error("--angle applies only to --shape line");
    if (shape == "mask") {
        if (chosen.mask_path.empty()) throw usage_error("--shape mask needs --mask FILE");
        if (!chosen.size.empty()) throw usage_error("--size does not apply to a mask image; its pixels give the size");
        return read_mask_image(chosen.mask_path);
    }
    if (shape == "rect") {
        // The default goes through the same parsing as typed text. "9x3" splits into 9 and 3; "9x"
        // leaves an empty height and "9x3x2" the height "3x2", and whole_number refuses both.
        const std::string size = chosen.size.empty() ? "9x3" : chosen.size;
        const size_t x = size.find('x');
        if (x == std::string::npos) throw usage_error("bad rectangle size '" + size + "': expected WIDTHxHEIGHT, e.g. 9x3");
        return make_rectangle(whole_number(size.substr(0, x), "rectangle width", 1, max_side),
                              whole_number(size.substr(x + 1), "rectangle height", 1, max_side));
    }
    if (shape == "ball")
        return make_ball(chosen.size.empty() ? 3 : whole_number(chosen.size, "ball radius", 0, max_radius_3d));
    if (shape == "octahedron")
        return make_octahedron(chosen.size.empty() ? 3 : whole_number(chosen.size, "octahedron radius", 0, max_radius_3d));
    if (shape == "cube")
        return make_cube(chosen.size.empty() ? 5 : whole_number(chosen.size, "cube side", 1, max_side_3d));
    // Radii may be 0 but sides start at 1. The limits match each other: a radius of 200 spans 2 *
    // 200 + 1 = 401 cells, which is max_side.
    if (shape == "disk")
        return make_disk(chosen.size.empty() ? 3 : whole_number(chosen.size, "disk radius", 0, max_radius));
    if (shape == "diamond")
        return make_diamond(chosen.size.empty() ? 3 : whole_number(chosen.size, "diamond radius", 0, max_radius));
    if (shape == "square")
        return make_square(chosen.size.empty() ? 5 : whole_number(chosen.size, "square side", 1, max_side));
    // The line, the one shape left after the branches above.
    const int length = chosen.size.empty() ? 11 : whole_number(chosen.size, "line length", 1, max_line);
    return make_line(length, chosen.angle.empty() ? 0.0 : real_number(chosen.angle, "angle"));
}

}  // namespace tool
