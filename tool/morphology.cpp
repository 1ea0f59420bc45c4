// SPDX-License-Identifier: BSD-3-Clause
// Maps the tool's settings onto libzrmorph's options and makes the timed call.
#include "morphology.hpp"

#include <chrono>
#include <vector>

#include "tool_error.hpp"

namespace tool {

// Turns the tool's settings, element and images into the library's structs, makes one call and
// times it. Plain images go through the 2-D call; volumes and reconstruction share lay_out, which
// describes pixels and element as arrays of matching axes. Every call ends in checked, which
// returns the milliseconds or throws the library's reason. The views hold pointers into the
// caller's images and element, so these must outlive the call. Operation names are not validated
// here: a name that matches none of the tests becomes ZRM_BLACKHAT, so callers pass only known
// ones.
zrm_operation operation_code(const std::string &name) {
    if (name == "dilate") return ZRM_DILATE;
    if (name == "erode") return ZRM_ERODE;
    if (name == "open") return ZRM_OPEN;
    if (name == "close") return ZRM_CLOSE;
    if (name == "gradient") return ZRM_GRADIENT;
    if (name == "tophat") return ZRM_TOPHAT;
    return ZRM_BLACKHAT;
}

// Starts from the library's defaults, so a field not set here, such as the progress callback,
// keeps its initial value until the caller fills it in.
zrm_options library_options(const settings &chosen, const structuring_element &element) {
    zrm_options options;
    zrm_options_init(&options);
    static const char *borders[] = {"ignore", "constant", "nearest", "reflect", "mirror", "wrap"};
    // The index itself becomes the border code ("reflect" gives 3), so the names must stay in the
    // order of the library's numbering. A name not in the list leaves the default border.
    for (int k = 0; k < 6; ++k)
        if (chosen.border == borders[k]) options.border = k;
    options.border_value = chosen.cval;
    options.threads = chosen.threads;
    options.arithmetic = chosen.arithmetic == "wrap" ? ZRM_WRAP : ZRM_SATURATE;
    // Only x and y fit in these options. The element's z anchor reaches the library through
    // lay_out instead.
    if (!element.default_anchor()) {
        options.explicit_anchor = 1;
        options.anchor_x = element.anchor_x;
        options.anchor_y = element.anchor_y;
    }
    return options;
}

namespace {

// The status argument is the library call itself, so the call has finished before this body reads
// the clock. The start time must be taken on a line of its own before that call.
double checked(zrm_status status, std::chrono::steady_clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status == ZRM_OK) return ms;
    const std::string detail = zrm_error_detail();
    // The call's own detail is preferred; the general text for the status stands in when there is
    // none.
    const std::string reason = detail.empty() ? std::string(zrm_status_message(status)) : detail;
    if (status == ZRM_OUT_OF_MEMORY) throw io_error("out of memory in the library call: " + reason);
    throw io_error("the library refused the call: " + reason);
}

// An image's array view (all but its data) and the element as an array mask with its anchor, axes
// outermost first: frames, slices, channels, rows, columns, a count of 1 left out except the slices';
// the element reaches along the slices, rows and columns only.
void lay_out(const image &src, const plane_order &order, const structuring_element &element, zrm_array &view,
             zrm_array_mask &mask, int64_t *anchor) {
    struct axis {
        int64_t extent, cells, anchor;
    };
    std::vector<axis> axes;
    if (order.frames > 1) axes.push_back({order.frames, 1, 0});
    // The slice axis stays even with one slice, so the element's depth has an axis to lie on and
    // the rank runs from 3 to 5.
    axes.push_back({order.slices, element.depth, element.anchor_z});
    if (order.channels > 1) axes.push_back({order.channels, 1, 0});
    axes.push_back({src.height, element.height, element.anchor_y});
    axes.push_back({src.width, element.width, element.anchor_x});
    // The mask borrows the element's cells. Frames and channels have a mask extent of 1, so adding
    // those axes does not change how the cells are indexed.
    mask = zrm_array_mask{element.cells.data(), ZRM_MASK_CELLS, int32_t(axes.size()), {}};
    view = zrm_array{};
    int64_t stride = int64_t(type_bytes(src.type));
    // Goes from the innermost axis outwards, each stride being the bytes of everything inside that
    // axis. With 2-byte pixels, 100 columns, 50 rows, 2 channels and 5 slices, the strides are 2
    // for columns, 200 for rows, 10000 for channels, 20000 for slices and 100000 for frames.
    for (size_t k = axes.size(); k-- > 0;) {
        view.extent[k] = axes[k].extent;
        view.stride[k] = stride;
        stride *= axes[k].extent;
        mask.extent[k] = axes[k].cells;
        anchor[k] = axes[k].anchor;
    }
    view.type = library_type(src.type);
    view.rank = int32_t(axes.size());
}

}  // namespace

double run_morphology(zrm_operation op, const image &src, image &dst, const structuring_element &element,
                      const zrm_options &options) {
    // Both views and the mask are built before the clock starts, so the time covers the library
    // call alone.
    const zrm_image source = src.view(), target = dst.view();
    const zrm_mask mask{element.cells.data(), element.width, element.height};
    const auto start = std::chrono::steady_clock::now();
    return checked(zrm_morph(op, &source, &target, &mask, &options), start);
}

double run_volume_morphology(zrm_operation op, const image &src, const plane_order &order, image &dst,
                             const structuring_element &element, const zrm_options &options) {
    zrm_array source{}, target{};
    zrm_array_mask mask{};
    zrm_array_options array_options;
    zrm_array_options_init(&array_options);
    lay_out(src, order, element, source, mask, array_options.anchor);
    // Copied before the data pointers are set: the target takes the source's type, extents and
    // strides, which is why dst must have the same shape.
    target = source;
    // Needs the rank that lay_out has just set. The 2-D options hold one border, while the array
    // options take one for each axis.
    for (int32_t k = 0; k < source.rank; ++k) array_options.border[k] = options.border;
    // The array struct has a single data pointer type for inputs and outputs, so the const is cast
    // away for the source.
    source.data = const_cast<unsigned char *>(src.bytes.data());
    target.data = dst.bytes.data();
    array_options.border_value = options.border_value;
    // The anchor values come from the element by way of lay_out, not from options.anchor_x and
    // anchor_y; the options contribute only the flag.
    array_options.explicit_anchor = options.explicit_anchor || !element.default_anchor();
    array_options.threads = options.threads;
    array_options.arithmetic = options.arithmetic;
    array_options.progress = options.progress;
    array_options.progress_user = options.progress_user;
    const auto start = std::chrono::steady_clock::now();
    return checked(zrm_morph_array(op, &source, &target, &mask, &array_options), start);
}

double run_reconstruction(zrm_operation op, const image &marker, const image &mask, const plane_order &order,
                          image &dst, const structuring_element &footprint, zrm_progress_fn progress, void *user) {
    zrm_array marker_view{}, mask_view{}, target{};
    zrm_array_mask cells{};
    zrm_array_options options;
    zrm_array_options_init(&options);
    lay_out(marker, order, footprint, marker_view, cells, options.anchor);
    // All three arrays take the layout computed from the marker, so mask and dst must match its
    // type and extents.
    mask_view = target = marker_view;
    marker_view.data = const_cast<unsigned char *>(marker.bytes.data());
    mask_view.data = const_cast<unsigned char *>(mask.bytes.data());
    target.data = dst.bytes.data();
    // Border, threads and arithmetic keep the library's defaults, as this function takes no
    // settings for them.
    options.explicit_anchor = !footprint.default_anchor();
    options.progress = progress;
    options.progress_user = user;
    const auto start = std::chrono::steady_clock::now();
    return checked(zrm_reconstruct(op, &marker_view, &mask_view, &target, &cells, &options), start);
}

}  // namespace tool
