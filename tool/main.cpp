// SPDX-License-Identifier: BSD-3-Clause
// zrmorphop: the command-line tool's entry point; every error ends as one line on stderr and an exit status.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "cli.hpp"
#include "demo.hpp"
#include "operation.hpp"
#include "reconstruction.hpp"
#include "tool_error.hpp"

int main(int argc, char **argv) {
    // A file-size limit then fails the write with an error the tool reports and cleans up after,
    // instead of killing it with a partial file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const std::optional<tool::settings> chosen = tool::parse_command_line(argc, argv);
        if (!chosen) return tool::exit_ok;
        if (chosen->command == "demo") return tool::run_demo(*chosen);
        if (chosen->command == "reconstruct" || chosen->command == "fill-holes")
            return tool::run_reconstruct_command(*chosen);
        return tool::run_operation(*chosen);
    } catch (const tool::tool_error &error) {
        std::string message = error.what();
        if (error.status == tool::exit_usage_error && message.find("--help") == std::string::npos)
            message += " (see --help)";
        std::fprintf(stderr, "zrmorphop: error: %s\n", message.c_str());
        return error.status;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "zrmorphop: error: out of memory\n");
        return tool::exit_io_error;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zrmorphop: error: %s\n", error.what());
        return tool::exit_io_error;
    }
}
