// SPDX-License-Identifier: BSD-3-Clause
// Runs the fuzz target over files and directories of inputs, for compilers without libFuzzer and for
// replaying a corpus or a crash under any build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void replay_file(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char **argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path target(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(target)) {
            for (const auto &entry : std::filesystem::directory_iterator(target))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(target);
        }
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            replay_file(file);
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
