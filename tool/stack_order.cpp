// SPDX-License-Identifier: BSD-3-Clause
// Reads the counts of a stack's description, ImageJ's "key=value" lines or OME-XML's Pixels element,
// and checks them against the file.
#include "stack_order.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tool_error.hpp"

namespace tool {
namespace {

// The value of "key=..." on a line of its own, or -1 when there is none; throws for a value that is
// not a whole number from 1 to 2^62.
int64_t count_of(const std::string &path, const std::string &description, const std::string &key) {
    // With the '=' included and the match tied to a line's start, a longer key that merely begins
    // or ends with this one is not taken for it. The first matching line decides.
    const std::string wanted = key + "=";
    for (size_t start = 0; start < description.size();) {
        // A last line without a newline ends at the text's end; start then moves past the size and
        // the loop stops.
        const size_t end = std::min(description.find('\n', start), description.size());
        if (description.compare(start, wanted.size(), wanted) == 0) {
            const std::string text = description.substr(start + wanted.size(), end - start - wanted.size());
            char *stop = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE
            // would otherwise be mistaken for this value's.
            errno = 0;
            const long long value = std::strtoll(text.c_str(), &stop, 10);
            // A stop before the terminator means trailing text: "3.5" stops at the '.' and is
            // refused.
            if (text.empty() || *stop != '\0' || errno == ERANGE || value < 1 || value > (int64_t(1) << 62))
                throw io_error("cannot decode '" + path + "': ImageJ description has " + key + "=" + text.substr(0, 40) +
                               ", not a count of planes");
            return value;
        }
        start = end + 1;
    }
    return -1;
}

// The value of attribute name="..." in the element text, or "" when it has none.
std::string attribute(const std::string &element, const std::string &name) {
    // The leading space keeps the name from matching the tail of a longer attribute name.
    const std::string wanted = " " + name + "=\"";
    const size_t at = element.find(wanted);
    if (at == std::string::npos) return "";
    const size_t start = at + wanted.size(), end = element.find('"', start);
    // A value without its closing quote is treated as absent.
    return end == std::string::npos ? "" : element.substr(start, end - start);
}

}  // namespace

bool is_imagej_description(const std::string &description) { return description.rfind("ImageJ=", 0) == 0; }

plane_order imagej_order(const std::string &path, const std::string &description, int64_t pages) {
    const auto fail = [&](const std::string &reason) {
        throw io_error("cannot decode '" + path + "': ImageJ description " + reason);
    };
    const int64_t images = count_of(path, description, "images");
    // A missing images line gives -1 and skips this check.
    if (images >= 0 && images != pages)
        fail("declares images=" + std::to_string(images) + " but the file has " + std::to_string(pages) +
             " page(s) of one plane each");
    plane_order order;
    const int64_t channels = count_of(path, description, "channels"), slices = count_of(path, description, "slices"),
                  frames = count_of(path, description, "frames");
    // With none of the three counts given, the pages are taken as the slices of one volume.
    if (channels < 0 && slices < 0 && frames < 0) {
        order.slices = pages;
        return order;
    }
    // Once one count is given, the missing ones are 1 rather than inferred: channels=2 and
    // slices=15 fit 30 pages, but channels=2 alone gives a product of 2 and is refused.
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

bool is_ome_description(const std::string &description) { return description.find("<OME") != std::string::npos; }

plane_order ome_order(const std::string &path, const std::string &description, int64_t pages) {
    const auto fail = [&](const std::string &reason) {
        throw io_error("cannot decode '" + path + "': OME-XML description " + reason);
    };
    const size_t first = description.find("<Pixels ");
    if (first == std::string::npos) fail("has no Pixels element");
    // The search resumes one character on, so it finds only a second element.
    if (description.find("<Pixels ", first + 1) != std::string::npos)
        fail("holds several images: a volume is one of them, written to a file of its own");
    // Only the opening tag is kept, so attributes of nested elements are not picked up. Without a
    // '>' the length exceeds what is left and substr stops at the text's end.
    const std::string pixels = description.substr(first, description.find('>', first) - first);
    int64_t sizes[3];  // C, Z, T
    const char *names[3] = {"SizeC", "SizeZ", "SizeT"};
    for (int k = 0; k < 3; ++k) {
        const std::string text = attribute(pixels, names[k]);
        char *stop = nullptr;
        errno = 0;
        // An absent size counts as 1. stop stays null in that case, which is why the check below
        // tests for empty text before dereferencing it.
        const long long value = text.empty() ? 1 : std::strtoll(text.c_str(), &stop, 10);
        if (!text.empty() && (*stop != '\0' || errno == ERANGE || value < 1 || value > pages))
            fail("has " + std::string(names[k]) + "=\"" + text.substr(0, 40) + "\", not a count of its " +
                 std::to_string(pages) + " page(s)");
        sizes[k] = value;
    }
    plane_order order{sizes[0], sizes[1], sizes[2]};
    if (order.channels * order.slices * order.frames != pages) {
        // Pages that match slices times frames alone are accepted too: SizeC=3, SizeZ=10, SizeT=1
        // with 10 pages has a product of 30, but 10 * 1 fits, so channels becomes 1. With 12 pages
        // neither product fits and the file is refused.
        if (order.slices * order.frames != pages)
            fail("declares SizeC=" + std::to_string(sizes[0]) + " SizeZ=" + std::to_string(sizes[1]) + " SizeT=" +
                 std::to_string(sizes[2]) + ", which is not its " + std::to_string(pages) + " page(s)");
        order.channels = 1;  // the channels are each pixel's samples
    }
    // The planes' sequence: the axes of DimensionOrder after X and Y, fastest first, those above 1.
    const std::string dimensions = attribute(pixels, "DimensionOrder");
    std::string sequence;
    // A value that is not five characters long, or is absent, falls back to CZT. Only the part
    // after the first two characters is used, so "XYZCT" yields "ZCT".
    for (char axis : dimensions.size() == 5 ? dimensions.substr(2) : std::string("CZT")) {
        const int64_t count = axis == 'C' ? order.channels : axis == 'Z' ? order.slices : axis == 'T' ? order.frames : 0;
        // An axis of one plane does not affect the sequence, so it is left out: "XYZCT" with 1
        // channel, 5 slices and 4 frames becomes "ZT" and passes, while with 2 channels it stays
        // "ZCT" and is refused.
        if (count > 1) sequence += axis;
    }
    // A sequence of one axis or none has nothing to reorder, hence the size test.
    if (sequence != "CZT" && sequence != "CZ" && sequence != "CT" && sequence != "ZT" && sequence.size() > 1)
        fail("orders its planes " + dimensions + ": a volume is read with channels fastest, then slices, then frames");
    return order;
}

}  // namespace tool
