// SPDX-License-Identifier: BSD-3-Clause
// The reconstructions, file to file: reconstruct (a marker and a mask) and fill-holes (one image).
#pragma once

#include "cli.hpp"

namespace tool {

// Checks the output first, reads the inputs (a volume each with --volume or a 3-D --mask-element),
// runs the library's reconstruction and writes the result; returns the exit status and throws
// tool_error for every failure, before anything is written.
int run_reconstruct_command(const settings &chosen);

}  // namespace tool
