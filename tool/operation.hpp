// SPDX-License-Identifier: BSD-3-Clause
// One operation, file to file.
#pragma once

#include "cli.hpp"

namespace tool {

// Checks the output first, reads the input, runs the operation and writes the result; returns the
// exit status and throws tool_error for every failure.
int run_operation(const settings &chosen);

}  // namespace tool
