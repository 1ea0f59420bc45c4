// SPDX-License-Identifier: BSD-3-Clause
// The sse2 target: the kernels for the x86-64 baseline, SSE2.
#include "../simd/sse2.hpp"

#include "target_template.hpp"

namespace zrengine {

const target_kernels &sse2_kernels() { return make_kernels<sse2::target>(); }

}  // namespace zrengine
