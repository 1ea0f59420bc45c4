// SPDX-License-Identifier: BSD-3-Clause
// The command line of reconstruct and fill-holes: their arguments, the neighbours' options and their checks.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"

namespace CLI {
class App;
}

namespace tool {

// Declares reconstruct and fill-holes on app, each with the alias that `names` pairs it with;
// add_common adds the input and output options they share with the operations.
std::vector<CLI::App *> add_reconstruction_commands(CLI::App &app, settings &chosen,
                                                    const std::vector<std::pair<std::string, std::string>> &names,
                                                    const std::function<void(CLI::App &)> &add_common);
// Checks the method and the neighbours and fills the command's default connectivity; throws usage errors.
void check_reconstruction_settings(settings &chosen);

}  // namespace tool
