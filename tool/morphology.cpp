// SPDX-License-Identifier: BSD-3-Clause
// Maps the tool's settings onto libzrmorph's options and makes the timed call.
#include "morphology.hpp"

#include <chrono>

#include "tool_error.hpp"

namespace tool {

zrm_operation operation_code(const std::string &name) {
    if (name == "dilate") return ZRM_DILATE;
    if (name == "erode") return ZRM_ERODE;
    if (name == "open") return ZRM_OPEN;
    if (name == "close") return ZRM_CLOSE;
    if (name == "gradient") return ZRM_GRADIENT;
    if (name == "tophat") return ZRM_TOPHAT;
    return ZRM_BLACKHAT;
}

zrm_options library_options(const settings &chosen, const structuring_element &element) {
    zrm_options options;
    zrm_options_init(&options);
    static const char *borders[] = {"ignore", "constant", "nearest", "reflect", "mirror", "wrap"};
    for (int k = 0; k < 6; ++k)
        if (chosen.border == borders[k]) options.border = k;
    options.border_value = chosen.cval;
    options.threads = chosen.threads;
    options.arithmetic = chosen.arithmetic == "wrap" ? ZRM_WRAP : ZRM_SATURATE;
    if (!element.default_anchor()) {
        options.explicit_anchor = 1;
        options.anchor_x = element.anchor_x;
        options.anchor_y = element.anchor_y;
    }
    return options;
}

double run_morphology(zrm_operation op, const image &src, image &dst, const structuring_element &element,
                      const zrm_options &options) {
    const zrm_image source = src.view(), target = dst.view();
    const zrm_mask mask{element.cells.data(), element.width, element.height};
    const auto start = std::chrono::steady_clock::now();
    const zrm_status status = zrm_morph(op, &source, &target, &mask, &options);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status == ZRM_OK) return ms;
    const std::string detail = zrm_error_detail();
    const std::string reason = detail.empty() ? std::string(zrm_status_message(status)) : detail;
    if (status == ZRM_OUT_OF_MEMORY) throw io_error("out of memory in the library call: " + reason);
    throw io_error("the library refused the call: " + reason);
}

}  // namespace tool
