// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target of one reader, chosen by ZRMORPHOP_FUZZ_FORMAT (0 PNG, 1 JPEG, 2 TIFF, 3 PNM): the
// input is a file's bytes, read through the same path as the tool's (a file, the magic bytes first);
// a TIFF is read twice, its first page and then every page as a volume.
// Any outcome but a crash, a sanitizer report or an exception other than tool_error is a pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "formats.hpp"
#include "tool_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = memfd_create("zrmorphop-fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    tool::read_options options;
    options.limit.max_pixels = 1 << 22;  // keeps each input's memory small, as the limit does for users
    try {
        tool::input_file in(path);
        unsigned char magic[8] = {};
        const size_t got = in.read(magic, ZRMORPHOP_FUZZ_FORMAT == 0 ? 8 : 2);
        if (ZRMORPHOP_FUZZ_FORMAT == 0) tool::read_png(in, options);
        if (ZRMORPHOP_FUZZ_FORMAT == 1) tool::read_jpeg(in, magic, got, options);
        if (ZRMORPHOP_FUZZ_FORMAT == 2) {
            try {
                tool::read_tiff(in, options);
            } catch (const tool::tool_error &) {
            }
            tool::input_file stack(path);
            stack.read(magic, 2);
            options.volume = true;
            tool::read_tiff(stack, options);
        }
        if (ZRMORPHOP_FUZZ_FORMAT == 3) tool::read_pnm(in, got == 2 && magic[1] == '6', options);
    } catch (const tool::tool_error &) {
    }
    return 0;
}
