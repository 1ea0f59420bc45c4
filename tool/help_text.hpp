// SPDX-License-Identifier: BSD-3-Clause
// The prose of --help: what the tool does, the element definitions, limits, exit status and examples.
#pragma once

#include <string>

namespace tool {

std::string summary_text();
std::string main_footer();
std::string operation_summary(const std::string &operation);
std::string element_footer();
std::string operation_footer();
std::string demo_footer();
std::string reconstruction_summary(const std::string &command);
std::string reconstruction_footer();

}  // namespace tool
