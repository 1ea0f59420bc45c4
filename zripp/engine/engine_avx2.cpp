// SPDX-License-Identifier: BSD-3-Clause
// engine_avx2: the engine for x86-64 CPUs with AVX2; only called after the CPU check.
#include "simd_avx2.hpp"

#include "engine_template.hpp"

namespace zripp {

const engine &avx2_engine() { return make_engine<avx2::target>(); }

}  // namespace zripp
