// SPDX-License-Identifier: BSD-3-Clause
// Parses the demo's options and turns shape and size into a structuring element.
#include "options.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "demo_error.hpp"
#include "input_file.hpp"

namespace demo {
namespace {

// Command-line text is checked in two stages. The walk over argv settles names, counts and the
// operation list at once, but keeps size and angle as text, because their meaning depends on a
// shape that a later argument may still change. Building the element then converts that text
// against the limits of the final shape, or hands a mask path to the image reader. Bad input
// leaves either stage as an exception, so a returned options value has passed the first stage
// only.
constexpr int max_radius = 200, max_side = 401, max_line = 801;

// make_structuring_element tests for each of these except line, which is its fall-through. A name
// added here without a branch there would be built as a line.
const std::vector<std::string> shapes = {"disk", "square", "rect", "diamond", "line", "mask"};
const std::vector<std::string> types = {"uint8", "int16", "uint16", "real32"};

std::string joined(const std::vector<std::string> &words, const char *separator) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

bool contains(const std::vector<std::string> &words, const std::string &word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// strtol stops at the first character it cannot use, so "12px" leaves end on 'p' and is refused.
// Empty text needs its own test, since there end already points at the terminator. errno is
// cleared first because strtol sets it only on failure, and an old ERANGE would condemn a good
// number.
int whole_number(const std::string &text, const std::string &what, int lowest, int highest) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw usage_error("bad " + what + " '" + text + "': expected a whole number");
    // The range is tested while the value is still a long, so the cast to int below cannot lose
    // anything.
    if (value < lowest || value > highest)
        throw usage_error(what + " " + text + " is out of range: use " + std::to_string(lowest) + " to " +
                          std::to_string(highest));
    return static_cast<int>(value);
}

// No errno check is needed for overflow: strtod then returns an infinity, which isfinite refuses
// along with typed "inf" and "nan".
double real_number(const std::string &text, const std::string &what) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw usage_error("bad " + what + " '" + text + "': expected a number such as 45 or -22.5");
    return value;
}

// Names are gathered without duplicates, then put in the fixed order: "closing,open,open" gathers
// close and open, and returns open, close. An empty name is unknown, so an empty list, "open," and
// "open,,close" are all refused.
std::vector<std::string> parse_operations(const std::string &list) {
    std::vector<std::string> wanted;
    size_t start = 0;
    // The bound is inclusive so that a trailing comma still yields its empty last name: "open,"
    // has size 5, and the pass with start at 5 finds "". The last name ends the loop, as comma is
    // then the size and start goes one past it.
    while (start <= list.size()) {
        // With no comma left, find returns npos, the largest size_t, and min turns it into the end
        // of the list.
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, comma - start);
        if (name == "opening") name = "open";
        if (name == "closing") name = "close";
        if (name == "top-hat") name = "tophat";
        if (name == "all") {
            // Names after "all" are still checked, so "all,blur" fails, while "all,open" adds
            // nothing.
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

}  // namespace

const std::vector<std::string> &all_operations() {
    static const std::vector<std::string> names = {"dilate", "erode", "open", "close", "gradient", "tophat"};
    return names;
}

// A repeated option overrides the earlier one, but a second input file is an error. Help only sets
// a flag, so a bad argument after it still throws.
options parse_options(int argc, char **argv) {
    options chosen;
    chosen.operations = all_operations();
    for (int k = 1; k < argc; ++k) {
        std::string argument = argv[k], value;
        // A lone "-" has size 1 and so counts as an input name, not as an option.
        const bool is_option = argument.size() > 1 && argument[0] == '-';
        if (!is_option) {
            if (!chosen.input.empty())
                throw usage_error("more than one input file: '" + chosen.input + "' and '" + argument + "'");
            chosen.input = argument;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            chosen.help = true;
            continue;
        }
        const size_t equals = argument.find('=');
        // Only long options split at '=', and at the first one: "--mask=a=b.png" gives "a=b.png".
        // "-r=9" stays whole and ends as an unknown option.
        const bool inline_value = argument.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inline_value) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        // Call this once per option: without an inline value it advances k, which keeps the loop
        // from reading the value as another argument. The next argument is taken even if it starts
        // with '-', so "-a -22.5" works.
        auto take_value = [&]() {
            if (inline_value) return value;
            if (k + 1 >= argc) throw usage_error("option " + argument + " needs a value (see --help)");
            return std::string(argv[++k]);
        };
        if (argument == "-s" || argument == "--shape") {
            chosen.shape = take_value();
            if (!contains(shapes, chosen.shape))
                throw usage_error("unknown shape '" + chosen.shape + "': choose from " + joined(shapes, ", "));
        } else if (argument == "-r" || argument == "--size") {
            chosen.size = take_value();
        } else if (argument == "-a" || argument == "--angle") {
            chosen.angle = take_value();
        } else if (argument == "-m" || argument == "--mask") {
            chosen.mask_path = take_value();
            // The last of -s and -m decides the shape. "-s disk -m f.png" ends as a mask, while
            // "-m f.png -s disk" keeps both settings and is refused when the element is built.
            chosen.shape = "mask";
        } else if (argument == "-p" || argument == "--ops") {
            chosen.operations = parse_operations(take_value());
        } else if (argument == "-t" || argument == "--type") {
            chosen.type = take_value();
            if (!contains(types, chosen.type))
                throw usage_error("unknown type '" + chosen.type + "': choose from " + joined(types, ", "));
        } else if (argument == "-o" || argument == "--output") {
            chosen.output_dir = take_value();
            if (chosen.output_dir.empty()) throw usage_error("--output needs a folder name");
        } else if (argument == "-n" || argument == "--repeat") {
            chosen.repeat = whole_number(take_value(), "repeat count", 1, 1000);
        } else {
            throw usage_error("unknown option '" + argument + "' (see --help)");
        }
    }
    return chosen;
}

// Expects a shape that parse_options has accepted. Settings that do not fit the shape are refused
// rather than ignored, and an empty size or angle selects that shape's default.
structuring_element make_structuring_element(const options &chosen) {
    const std::string &shape = chosen.shape;
    if (!chosen.angle.empty() && shape != "line") throw usage_error("--angle applies only to --shape line");
    if (shape == "mask") {
        if (chosen.mask_path.empty()) throw usage_error("--shape mask needs --mask FILE");
        if (!chosen.size.empty()) throw usage_error("--size does not apply to a mask image; its pixels give the size");
        return read_mask_image(chosen.mask_path);
    }
    if (!chosen.mask_path.empty()) throw usage_error("--mask cannot be combined with --shape " + shape);
    if (shape == "rect") {
        const std::string size = chosen.size.empty() ? "9x3" : chosen.size;
        // The split is at the first 'x', and whole_number rejects what is left over: "9x3x2" gives
        // height "3x2", and "x3" gives an empty width.
        const size_t x = size.find('x');
        if (x == std::string::npos) throw usage_error("bad rectangle size '" + size + "': expected WIDTHxHEIGHT, e.g. 9x3");
        return make_rectangle(whole_number(size.substr(0, x), "rectangle width", 1, max_side),
                              whole_number(size.substr(x + 1), "rectangle height", 1, max_side));
    }
    if (shape == "disk")
        return make_disk(chosen.size.empty() ? 3 : whole_number(chosen.size, "disk radius", 0, max_radius));
    if (shape == "diamond")
        return make_diamond(chosen.size.empty() ? 3 : whole_number(chosen.size, "diamond radius", 0, max_radius));
    if (shape == "square")
        return make_square(chosen.size.empty() ? 5 : whole_number(chosen.size, "square side", 1, max_side));
    // Only line remains here, so the shape is not tested again.
    const int length = chosen.size.empty() ? 11 : whole_number(chosen.size, "line length", 1, max_line);
    return make_line(length, chosen.angle.empty() ? 0.0 : real_number(chosen.angle, "angle"));
}

// Of the limits in this text only max_image_pixels is inserted from its constant. The radius,
// side, length and repeat ranges and the defaults are typed out, so a change to them in the code
// must be repeated here.
std::string help_text(const std::string &program) {
    return "Usage: " + program + R"( [OPTIONS] [INPUT]

Grayscale morphology with libzrmorphop_ipp: reads an image (or makes a test image), runs the
library's dilation and erosion by a structuring element, and writes each result as a PNG plus one
labelled side-by-side picture. It prints what it ran and how long each library call took.

INPUT            a PNG or binary PGM/PPM (P5/P6) file, 8- or 16-bit, of at most )" + std::to_string(max_image_pixels) + R"( pixels
                 (e.g. 16384x16384); colour is converted to gray and alpha dropped, with a note.
                 PGM/PPM samples of a maxval other than 255 or 65535 are scaled to the full 8- or
                 16-bit range. Without INPUT a 384x256 test image is generated.

Structuring element (its anchor is cell ((width - 1) / 2, (height - 1) / 2)):
  -s, --shape SHAPE  disk, square, rect, diamond, line or mask (default: disk)
  -r, --size SIZE    disk, diamond: radius, 0 to 200 (default 3)
                     square: side, 1 to 401 (default 5)
                     rect: WIDTHxHEIGHT, each 1 to 401 (default 9x3)
                     line: length in pixels, 1 to 801 (default 11)
  -a, --angle DEG    line only: angle counter-clockwise from horizontal (default 0)
  -m, --mask FILE    the element from an image (PNG/PGM, up to 1001x1001): pixels at or above
                     half of full scale are on; implies --shape mask

What to compute:
  -p, --ops LIST     comma-separated, from dilate, erode, open, close, gradient, tophat, or all
                     (default: all). open = dilate(erode(f)), close = erode(dilate(f)),
                     gradient = dilate(f) - erode(f), tophat = f - open(f)
  -t, --type TYPE    entry points to run: uint8, int16, uint16 or real32 (default: uint8 for 8-bit
                     input, uint16 for 16-bit); the image is scaled to the type's range and back
  -n, --repeat N     run every library call N times (1 to 1000) and report the fastest (default 1)

Output:
  -o, --output DIR   folder for the pictures, created if missing (default: demo-out). It gets
                     original.png, one PNG per operation (dilate.png, open.png, ...) and
                     side-by-side.png; for 16-bit input also 16-bit .pgm files with every bit.
  -h, --help         this text

Examples:
  )" + program + R"(                                  test image, disk of radius 3, all operations
  )" + program + R"( photo.png -s square -r 9         a 9x9 square on your picture
  )" + program + R"( scan.pgm -s line -r 21 -a 45     a diagonal line of 21 pixels
  )" + program + R"( -s rect -r 15x1 -p open,tophat   horizontal opening and its top-hat
  )" + program + R"( depth.png -t real32 -n 10        the real32 entry points, best of 10 runs
  )" + program + R"( cells.png -m blob.png -o out     your own element, results in ./out

Exit status: 0 done; 1 a file could not be read or written or its contents cannot be used (missing,
unreadable, unsupported format, malformed, too large, a mask that selects nothing); 2 a bad command
line (unknown option, bad size, shape, angle, type or operation). Errors are one line on stderr.
)";
}

}  // namespace demo
