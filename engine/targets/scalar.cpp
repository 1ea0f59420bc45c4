// SPDX-License-Identifier: BSD-3-Clause
// The scalar target: the portable kernels, for CPUs without a dedicated target.
#include "../simd/scalar.hpp"

#include "target_template.hpp"

namespace zrengine {

const target_kernels &scalar_kernels() { return make_kernels<scalar::target>(); }

}  // namespace zrengine
