// SPDX-License-Identifier: BSD-3-Clause
// The demo: every operation on an image or a generated test image, PNGs and a labelled sheet.
#pragma once

#include "cli.hpp"

namespace tool {

int run_demo(const settings &chosen);

}  // namespace tool
