// SPDX-License-Identifier: BSD-3-Clause
// engine_scalar: the portable engine, for CPUs without a dedicated one.
#include "simd_scalar.hpp"

#include "engine_template.hpp"

namespace zripp {

const engine &scalar_engine() { return make_engine<scalar::target>(); }

}  // namespace zripp
