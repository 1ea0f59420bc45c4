// SPDX-License-Identifier: BSD-3-Clause
// Argument checks shared by plan creation and runs: each returns ZRM_OK or the refusal.
#pragma once

#include <cstdint>

#include "zrmorph.h"

namespace zrmorph {

// The type, image extents, mask and options a plan is created for.
zrm_status check_plan_arguments(zrm_type type, int64_t width, int64_t height, const zrm_mask &mask,
                                const zrm_options &o);

// A view of the plan's type and extents whose rows lie in memory the caller may address; *span
// is then the bytes from data to the end of the last row (0 for an empty view).
zrm_status check_view(const zrm_image &view, zrm_type type, int64_t width, int64_t height, int64_t *span);

bool known_operation(zrm_operation op);

}  // namespace zrmorph
