// SPDX-License-Identifier: BSD-3-Clause
// The real32 clean-up pass: results equal to the largest finite magnitude become infinities.
#pragma once

#include <cstdint>

namespace zrmorphop {

// +3.4028235e38 becomes +infinity and -3.4028235e38 becomes -infinity; everything else,
// NaN included, is left as it is.
void restore_infinities(float *values, uint64_t count);

}  // namespace zrmorphop
