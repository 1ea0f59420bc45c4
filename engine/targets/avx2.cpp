// SPDX-License-Identifier: BSD-3-Clause
// The avx2 target: the kernels for x86-64 CPUs with AVX2; only called after the CPU check.
#include "../simd/avx2.hpp"

#include "target_template.hpp"

namespace zrengine {

const target_kernels &avx2_kernels() { return make_kernels<avx2::target>(); }

}  // namespace zrengine
