// SPDX-License-Identifier: BSD-3-Clause
// The help texts; the definitions stated here are the ones structuring_element.cpp builds.
#include "help_text.hpp"

#include "input_file.hpp"

namespace tool {

// The text has no line break at its end, unlike the footers below, so whatever is printed after it
// has to start its own line.
std::string summary_text() {
    return "zrmorphop: grayscale morphology (libzrmorph) on image files.\n"
           "  zrmorphop OPERATION INPUT OUTPUT [options]   one operation, file to file\n"
           "  zrmorphop reconstruct MARKER MASK OUTPUT     geodesic reconstruction of the marker under the mask\n"
           "  zrmorphop fill-holes INPUT OUTPUT            every basin that does not reach the border filled\n"
           "  zrmorphop demo [INPUT] [-o DIR] [options]    every operation, PNGs and a labelled sheet";
}

std::string main_footer() {
    // Adjacent literals are joined by the compiler, but the + needs a std::string on one side,
    // since two literals cannot be added; hence the explicit std::string around the exit statuses.
    // The alternative names listed here are plain text, so a change to the accepted names has to
    // be repeated by hand.
    return "\nOperations: dilate, erode, open = dilate(erode(f)), close = erode(dilate(f)),\n"
           "gradient = dilate(f) - erode(f), tophat = f - open(f), blackhat = close(f) - f.\n"
           "scikit-image's names work too: dilation, erosion, opening, closing, white_tophat, black_tophat.\n"
           "Reconstructions: reconstruct (also reconstruction) and fill-holes (also fill_holes).\n"
           "`zrmorphop OPERATION --help`, `zrmorphop reconstruct --help` and `zrmorphop demo --help` list every option.\n\n"
           "Examples:\n"
           "  zrmorphop dilate scan.png out.png -s disk -r 5\n"
           "  zrmorphop open stack.tif opened.tif --page 3 -s line -r 21 -a 45 --border reflect\n"
           "  zrmorphop tophat photo.jpg tophat.png -s square -r15 --json\n"
           "  zrmorphop open cells.tif opened.tif -s ball -r 5            (every page, as a volume)\n"
           "  zrmorphop reconstruct seeds.png cells.png rebuilt.png --connectivity 1\n"
           "  zrmorphop fill-holes nuclei.tif filled.tif --volume          (every page, as a volume)\n"
           "  zrmorphop demo photo.png -o out\n" +
           std::string("\nExit status: 0 done; 1 a file could not be read or written or its contents cannot be used;\n"
                       "2 a bad command line. Every error is one line on stderr.\n");
}

// Expects the canonical names: the last return takes whatever did not match, so an alias such as
// dilation would get the black top-hat's line. An alias has to be resolved before the call, and a
// new operation needs its own test above that return.
std::string operation_summary(const std::string &operation) {
    if (operation == "dilate") return "dilate(f): the largest value under the element";
    if (operation == "erode") return "erode(f): the smallest value under the element";
    if (operation == "open") return "open(f) = dilate(erode(f))";
    if (operation == "close") return "close(f) = erode(dilate(f))";
    if (operation == "gradient") return "gradient(f) = dilate(f) - erode(f)";
    if (operation == "tophat") return "tophat(f) = f - open(f) (white top-hat)";
    return "blackhat(f) = close(f) - f (black top-hat)";
}

std::string element_footer() {
    // The cell counts can be checked by hand. Disk 3 has rows of 1, 5, 5, 7, 5, 5 and 1 cells, 29
    // in all; ball 3 stacks planes of 1, 21, 25, 29, 25, 21 and 1 cells, 123 in all. The limits
    // agree with each other as well: radius 200 spans 2 * 200 + 1 = 401 cells, the largest square,
    // and radius 100 spans 201, the largest cube. The anchor formula divides as integers, so a
    // width of 9 gives 4 and a width of 4 gives 1. Change a default here together with its count.
    return "\nStructuring elements (cells (x, y) from the anchor; scikit-image's definitions):\n"
           "  disk R       x^2 + y^2 <= R^2, R 0 to 200 (default 3: 7x7, 29 cells)\n"
           "  diamond R    |x| + |y| <= R, R 0 to 200 (default 3)\n"
           "  square N     N x N, N 1 to 401 (default 5)\n"
           "  rect WxH     W wide, H tall, each 1 to 401 (default 9x3)\n"
           "  line L -a D  exactly L cells (1 to 801, default 11), one per column (or per row when\n"
           "               nearer vertical), each nearest the line at D degrees counter-clockwise from +x;\n"
           "               the anchor is its middle cell (even L: the one before the middle)\n"
           "  mask FILE    an image up to 1001x1001: pixels at or above half of full scale are on;\n"
           "               a TIFF of several pages (1001 x 1001 cells in all) is a 3-D element\n"
           "3-D (cells (x, y, z); the operations read every TIFF page as a plane of a volume):\n"
           "  ball R       x^2 + y^2 + z^2 <= R^2, R 0 to 100 (default 3: 7x7x7, 123 cells)\n"
           "  octahedron R |x| + |y| + |z| <= R, R 0 to 100 (default 3)\n"
           "  cube N       N x N x N, N 1 to 201 (default 5)\n"
           "The anchor of the others is ((width - 1) / 2, (height - 1) / 2) (and (depth - 1) / 2);\n"
           "dilation uses the element reflected through it, so openings and closings never shift the image.\n";
}

std::string operation_footer() {
    // The pixel limit is taken from max_image_pixels, so the number follows the constant, but the
    // example extent beside it (32768 * 32768 = 1073741824 pixels) is typed in and has to be
    // changed by hand. The std::to_string in the middle also makes the whole sum a std::string.
    // The gray weights add up to 1, so white stays white. As an example of the mapping,
    // --scale=0:10 puts a real32 5 at one half, which from_unit in conversions.cpp turns into 128
    // for uint8.
    return "\nInput: PNG (1 to 16 bits, gray, gray-alpha, palette, RGB, RGBA), JPEG, TIFF (8/16-bit unsigned,\n"
           "16-bit signed, 32-bit float; strips or tiles; --page) or binary PGM/PPM (maxval 1 to 65535).\n"
           "Colour becomes gray (0.299 R + 0.587 G + 0.114 B; a colour JPEG gives its stored luma, made so\n"
           "before compression) with a note, or --channel N. Inputs of more than --max-pixels pixels\n"
           "(default " + std::to_string(max_image_pixels) + ", e.g. 32768x32768) are refused from their header, before decoding.\n"
           "Types: the input's (8-bit: uint8, 16-bit: uint16, TIFF int16 and real32 as stored), or --type,\n"
           "which keeps values and refuses one that does not fit, unless --scale maps ranges: an integer\n"
           "type's whole range onto another's (or onto 0 to 1 in real32), and real32's finite range, or\n"
           "MIN to MAX with --scale=MIN:MAX, onto an integer type's (beyond clamps, NaN becomes the lowest).\n"
           "A note says what was mapped onto what.\n"
           "Output: by its name. PNG and PGM hold uint8 and uint16 (8 and 16 bits); int16 and real32\n"
           "results need .tif, or --scale to map them to 16 bits. TIFF holds every type (deflate).\n"
           "JPEG (.jpg, .jpeg; lossy, --jpeg-quality) holds uint8, or any type mapped to 8 bits by --scale.\n"
           "A file is replaced only once the new one is complete; pipes and devices are written directly.\n"
           "Volumes: with a 3-D element (or --volume) a multi-page TIFF (an ImageJ stack or hyperstack,\n"
           "an OME-TIFF) is read as a volume, a page per plane, and written back as one (ImageJ's\n"
           "description kept); a hyperstack's channels and frames are kept apart, the element's depth\n"
           "runs along its slices.\n"
           "Memory: the input, the output and, for open, close and the differences, one intermediate.\n"
           "Progress: a line on stderr (rows or planes done) for library work longer than --progress-after seconds.\n";
}

std::string reconstruction_summary(const std::string &command) {
    // Only the exact name reconstruct is tested; anything else, the alias reconstruction included,
    // gets the text for fill-holes, so the name must be the canonical one by now.
    if (command == "reconstruct")
        return "geodesic reconstruction: the marker dilated under the mask (or eroded over it) until nothing changes";
    return "grey hole filling: the reconstruction by erosion from the image's border, over the image";
}

std::string reconstruction_footer() {
    // A row shows both definitions. By dilation, marker 3 0 0 0 under mask 5 5 1 5 grows to 3 3 0
    // 0, then 3 3 1 0, then 3 3 1 1 and stops: the mask's 1 limits all that lies behind it. For
    // fill-holes, 0 3 1 5 0 becomes 0 3 3 5 0, since the lower wall, 3, is the basin's way out.
    // The neighbour counts are 2 per axis (4 and 6) or the box without its centre (9 - 1 = 8 and
    // 27 - 1 = 26). The memory figure makes 2 * 2 + 5 = 9 bytes per uint16 element.
    return "\nreconstruct: by dilation the result is the limit of min(dilate(J), mask) from J = MARKER, which\n"
           "must be at or below MASK everywhere; by erosion the limit of max(erode(J), mask), MARKER at or above\n"
           "MASK. MARKER and MASK have the same type and extents (and the same planes for a volume).\n"
           "fill-holes: the reconstruction by erosion of a marker that is the image where the neighbours reach\n"
           "outside it (its border) and the type's highest value inside: every basin that does not reach the\n"
           "border is filled up to its lowest way out; on a binary image, the background that the neighbours do\n"
           "not join to the outside becomes foreground.\n"
           "Neighbours: --connectivity 1 joins positions one step apart along an axis (2-D: 4 neighbours,\n"
           "a volume: 6), full every neighbour in a box of 3 (8, 26); --mask-element FILE joins each position\n"
           "to those at its on cells' offsets from the anchor ((extent - 1) / 2; a TIFF of several pages is 3-D).\n"
           "Defaults: reconstruct full (scikit-image's), fill-holes 1 (scipy's binary_fill_holes).\n"
           "Order: integers by value; real32 by the library's order (-0 below +0, NaN above +inf).\n"
           "Types: the input's (uint8, uint16, int16, real32), kept in the result; int16 and real32 need .tif.\n"
           "Volumes: --volume (or a 3-D --mask-element) reads every TIFF page as a plane, joined to the planes\n"
           "beside it, and writes the volume back as a multi-page TIFF; an ImageJ hyperstack's channels and\n"
           "frames are kept apart.\n"
           "Exact; one thread; memory: the inputs, and in the library twice the array plus 5 bytes per element.\n";
}

std::string demo_footer() {
    // The file list mirrors save and run_demo in demo.cpp and has to change with them. The .pgm
    // files depend on the depth after reading, so int16 and real32 inputs get them too, for the
    // original as well as for each result. The size of the test image is typed in here, while the
    // picture itself comes from make_test_image.
    return "\nThe demo runs each operation in --ops on the image (scaled to --type's range and back) and\n"
           "writes original.png and one PNG per operation to the folder, as it makes them (16-bit input\n"
           "also gets 16-bit .pgm files with every bit), then side-by-side.png, the labelled sheet.\n"
           "Without INPUT it draws a 384x256 test image.\n";
}

}  // namespace tool
