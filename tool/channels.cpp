// SPDX-License-Identifier: BSD-3-Clause
// The channel choice shared by the readers, with its notes and its one error.
#include "channels.hpp"

#include "tool_error.hpp"

namespace tool {

int choose_channel(const std::string &path, int channels, int requested, std::vector<std::string> &notes) {
    if (requested >= channels)
        throw io_error("'" + path + "' has " + std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") +
                       ", so --channel " + std::to_string(requested) + " does not exist (channels count from 0)");
    if (requested >= 0) {
        if (channels > 1) notes.push_back("channel " + std::to_string(requested) + " of " + std::to_string(channels) + " used");
        return requested;
    }
    if (channels >= 3) notes.push_back(colour_note);
    if (channels == 2 || channels == 4) notes.push_back("alpha channel ignored");
    return -1;
}

}  // namespace tool
