// SPDX-License-Identifier: BSD-3-Clause
// The tool's command line (CLI11): subcommands, their options, the help texts, and what they ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversions.hpp"
#include "formats.hpp"
#include "structuring_element.hpp"

namespace tool {

struct element_settings {
    std::string shape = "disk";
    std::string size;  // as given; its meaning depends on the shape
    std::string angle;
    std::string mask_path;  // --mask, or reconstruct's and fill-holes' --mask-element
};

struct settings {
    std::string command;  // dilate, erode, open, close, gradient, tophat, blackhat, reconstruct, fill-holes or demo
    std::string input;    // reconstruct: the marker; demo: empty for the generated test image
    std::string mask_input;           // reconstruct: the mask image
    std::string method = "dilation";  // reconstruct: dilation (marker under the mask) or erosion (over it)
    std::string connectivity;         // reconstruct, fill-holes: "1" or "full" (empty: the command's default)
    std::string output;   // demo: the folder
    element_settings element;
    std::string border = "ignore";
    double cval = 0;
    bool cval_given = false;
    int threads = -1;     // ZRM_THREADS_AUTO
    std::string type;     // empty: the input's type
    bool scale = false;
    std::optional<real_range> scale_range;  // --scale=MIN:MAX; otherwise real32's finite range
    std::string arithmetic = "saturate";
    read_options reading;
    int png_level = 6;
    int jpeg_quality = 90;
    bool quiet = false, json = false;
    bool volume = false;  // --volume: every TIFF page, also for a 2-D element
    double progress_after = 1.0;
    std::vector<std::string> operations;  // demo
    int repeat = 1;                       // demo
};

// The operations in the demo's fixed order, which is the sheet's.
const std::vector<std::string> &all_operations();

// The settings, or nothing when the command line asked for help or the version (printed, exit 0).
// Throws tool_error (exit 2) with a one-line message for every command-line error.
std::optional<settings> parse_command_line(int argc, char **argv);

// Throws tool_error: exit 2 for a bad size, angle or shape, exit 1 for a mask image that cannot be used.
structuring_element make_structuring_element(const element_settings &chosen);

}  // namespace tool
