// SPDX-License-Identifier: BSD-3-Clause
// Declares reconstruct and fill-holes to CLI11 and checks what only they take.
#include "cli_reconstruction.hpp"

#include <CLI/CLI.hpp>

#include "help_text.hpp"
#include "tool_error.hpp"

namespace tool {

// Declares the two reconstruction subcommands and, after parsing, checks the options that only
// they have. Both write into the caller's settings, which therefore has to outlive the parse, and
// get the shared options through add_common. The order of names matters: the first pair becomes
// reconstruct and the second fill-holes. The returned pointers let the caller see which command
// was parsed; it must then call check_reconstruction_settings, which relies on chosen.command.
std::vector<CLI::App *> add_reconstruction_commands(CLI::App &app, settings &chosen,
                                                    const std::vector<std::pair<std::string, std::string>> &names,
                                                    const std::function<void(CLI::App &)> &add_common) {
    CLI::App *reconstruct = app.add_subcommand(names[0].first, reconstruction_summary("reconstruct"));
    reconstruct->alias(names[0].second);
    // CLI11 fills positional arguments in the order of declaration, so these three calls fix the
    // order MARKER, MASK, OUTPUT.
    reconstruct->add_option("MARKER", chosen.input, "the marker (seed): PNG, JPEG, TIFF or binary PGM/PPM file")->required();
    reconstruct->add_option("MASK", chosen.mask_input, "the mask, of the marker's type and extents")->required();
    reconstruct->add_option("OUTPUT", chosen.output, "the result: .png, .jpg/.jpeg, .tif/.tiff or .pgm")->required();
    reconstruct->add_option("--method", chosen.method,
                            "dilation (default: the marker under the mask) or erosion (the marker over it)");
    CLI::App *fill = app.add_subcommand(names[1].first, reconstruction_summary("fill-holes"));
    fill->alias(names[1].second);
    fill->add_option("INPUT", chosen.input, "PNG, JPEG, TIFF or binary PGM/PPM file")->required();
    fill->add_option("OUTPUT", chosen.output, "the result: .png, .jpg/.jpeg, .tif/.tiff or .pgm")->required();
    for (CLI::App *command : {reconstruct, fill}) {
        // Picks the default that the help text names. check_reconstruction_settings applies the
        // default itself, so the two have to agree.
        const bool filling = command == fill;
        command->add_option("--connectivity", chosen.connectivity,
                            std::string("neighbours joined: 1 = one step along an axis, full = every neighbour (default ") +
                                (filling ? "1" : "full") + ")")
            ->group("Neighbours");
        // Shares the field of the operations' --mask, so check_settings turns the shape into
        // "mask" for it.
        command->add_option("--mask-element", chosen.element.mask_path,
                            "the neighbours from an image's cells, as --mask of the operations")
            ->group("Neighbours");
        command->add_flag("--volume", chosen.volume,
                          "read every TIFF page as a plane of a volume, joined to the planes beside it "
                          "(implied by a 3-D --mask-element)");
        add_common(*command);
        command->footer(reconstruction_footer());
    }
    return {reconstruct, fill};
}

void check_reconstruction_settings(settings &chosen) {
    if (chosen.command == "reconstruct" && chosen.method != "dilation" && chosen.method != "erosion")
        throw usage_error("unknown method '" + chosen.method + "': choose dilation or erosion");
    if (!chosen.connectivity.empty() && chosen.connectivity != "1" && chosen.connectivity != "full")
        throw usage_error("unknown connectivity '" + chosen.connectivity +
                          "': choose 1 (one step along an axis) or full (every neighbour)");
    // Has to come before the default is filled in; afterwards every --mask-element would look like
    // a conflict.
    if (!chosen.connectivity.empty() && !chosen.element.mask_path.empty())
        throw usage_error("--connectivity and --mask-element both give the neighbours: give one or the other");
    // From here on connectivity is "1" or "full", even when a mask element gives the neighbours.
    if (chosen.connectivity.empty()) chosen.connectivity = chosen.command == "fill-holes" ? "1" : "full";
}

}  // namespace tool
