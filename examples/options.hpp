// SPDX-License-Identifier: BSD-3-Clause
// The demo's command line: what it accepts, the help text, and the structuring element it asks for.
#pragma once

#include <string>
#include <vector>

#include "structuring_element.hpp"

namespace demo {

struct options {
    std::string input;  // empty: the generated test image
    std::string shape = "disk";
    std::string size;  // as given; its meaning depends on the shape
    std::string angle;
    std::string mask_path;
    std::vector<std::string> operations;  // in the order of all_operations()
    std::string type;                     // empty: follows the input's bit depth
    std::string output_dir = "demo-out";
    int repeat = 1;
    bool help = false;
};

const std::vector<std::string> &all_operations();

// Throws demo_error (usage) for an unknown option, a missing value or a bad operation list or type.
options parse_options(int argc, char **argv);
std::string help_text(const std::string &program);
// Throws demo_error for a bad size, angle or shape, and for a mask image that cannot be used.
structuring_element make_structuring_element(const options &chosen);

}  // namespace demo
