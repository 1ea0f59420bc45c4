// SPDX-License-Identifier: BSD-3-Clause
// The demo's one error type: a message for the user and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace demo {

enum exit_status { exit_ok = 0, exit_io_error = 1, exit_usage_error = 2 };

struct demo_error : std::runtime_error {
    demo_error(exit_status status, const std::string &message) : std::runtime_error(message), status(status) {}
    exit_status status;
};

inline demo_error usage_error(const std::string &message) { return demo_error(exit_usage_error, message); }
inline demo_error io_error(const std::string &message) { return demo_error(exit_io_error, message); }

}  // namespace demo
