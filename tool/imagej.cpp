// SPDX-License-Identifier: BSD-3-Clause
// Reads the counts of an ImageJ description, "key=value" lines, and checks them against the file.
#include "imagej.hpp"

#include <cerrno>
#include <cstdlib>

#include "tool_error.hpp"

namespace tool {
namespace {

// The value of "key=..." on a line of its own, or -1 when there is none; throws for a value that is
// not a whole number from 1 to 2^62.
int64_t count_of(const std::string &path, const std::string &description, const std::string &key) {
    const std::string wanted = key + "=";
    for (size_t start = 0; start < description.size();) {
        const size_t end = std::min(description.find('\n', start), description.size());
        if (description.compare(start, wanted.size(), wanted) == 0) {
            const std::string text = description.substr(start + wanted.size(), end - start - wanted.size());
            char *stop = nullptr;
            errno = 0;
            const long long value = std::strtoll(text.c_str(), &stop, 10);
            if (text.empty() || *stop != '\0' || errno == ERANGE || value < 1 || value > (int64_t(1) << 62))
                throw io_error("cannot decode '" + path + "': ImageJ description has " + key + "=" + text.substr(0, 40) +
                               ", not a count of planes");
            return value;
        }
        start = end + 1;
    }
    return -1;
}

}  // namespace

bool is_imagej_description(const std::string &description) { return description.rfind("ImageJ=", 0) == 0; }

plane_order imagej_order(const std::string &path, const std::string &description, int64_t pages) {
    const auto fail = [&](const std::string &reason) {
        throw io_error("cannot decode '" + path + "': ImageJ description " + reason);
    };
    const int64_t images = count_of(path, description, "images");
    if (images >= 0 && images != pages)
        fail("declares images=" + std::to_string(images) + " but the file has " + std::to_string(pages) +
             " page(s) of one plane each");
    plane_order order;
    const int64_t channels = count_of(path, description, "channels"), slices = count_of(path, description, "slices"),
                  frames = count_of(path, description, "frames");
    if (channels < 0 && slices < 0 && frames < 0) {
        order.slices = pages;
        return order;
    }
    order.channels = channels < 0 ? 1 : channels;
    order.slices = slices < 0 ? 1 : slices;
    order.frames = frames < 0 ? 1 : frames;
    // Each at most the page count, so that the product cannot wrap before it is compared.
    const bool fits = order.channels <= pages && order.slices <= pages && order.frames <= pages &&
                      order.channels * order.slices <= pages && order.channels * order.slices * order.frames == pages;
    if (!fits)
        fail("declares channels=" + std::to_string(order.channels) + " slices=" + std::to_string(order.slices) +
             " frames=" + std::to_string(order.frames) + ", which is not its " + std::to_string(pages) + " page(s)");
    return order;
}

}  // namespace tool
