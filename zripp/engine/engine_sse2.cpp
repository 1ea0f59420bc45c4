// SPDX-License-Identifier: BSD-3-Clause
// engine_sse2: the engine for the x86-64 baseline, SSE2.
#include "simd_sse2.hpp"

#include "engine_template.hpp"

namespace zripp {

const engine &sse2_engine() { return make_engine<sse2::target>(); }

}  // namespace zripp
