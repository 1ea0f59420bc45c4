// SPDX-License-Identifier: BSD-3-Clause
// The tool's one error type: a message for the user and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

enum exit_status { exit_ok = 0, exit_io_error = 1, exit_usage_error = 2 };

struct tool_error : std::runtime_error {
    tool_error(exit_status status, const std::string &message) : std::runtime_error(message), status(status) {}
    exit_status status;
};

inline tool_error usage_error(const std::string &message) { return tool_error(exit_usage_error, message); }
inline tool_error io_error(const std::string &message) { return tool_error(exit_io_error, message); }

}  // namespace tool
