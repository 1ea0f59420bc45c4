// SPDX-License-Identifier: BSD-3-Clause
// libtiff's error and warning handlers, which keep the messages the TIFF reader and writer report.
#include "tiff_messages.hpp"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <tiffio.h>

namespace tool {

// libtiff reports through process-wide handlers; files are read and written one at a time. The last
// error is kept for the message, and so is the first warning about where the pixel data lies (strip
// or tile offsets and byte counts, their counts): libtiff then reads from places it has guessed, such
// as the file's own header. Other warnings (unknown or private tags, as in ImageJ stacks and GeoTIFF
// files) are dropped. A directory chain that loops back is only a warning to libtiff, which then
// stops there; it is kept so that a volume refuses the file rather than take the pages before it.
char last_error[300], layout_warning[300], loop_warning[300];

namespace {

void on_error(const char *, const char *format, va_list arguments) {
    std::vsnprintf(last_error, sizeof last_error, format, arguments);
}

bool about_layout(const char *text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char *word : {"stripoffsets", "stripbytecounts", "tileoffsets", "tilebytecounts", "strip byte count",
                             "tile byte count", "strile"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

void on_warning(const char *, const char *format, va_list arguments) {
    char text[sizeof layout_warning];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (!layout_warning[0] && about_layout(text)) std::snprintf(layout_warning, sizeof layout_warning, "%s", text);
    if (!loop_warning[0] && std::strstr(text, "looping")) std::snprintf(loop_warning, sizeof loop_warning, "%s", text);
}

}  // namespace

void install_tiff_handlers() {
    TIFFSetErrorHandler(on_error);
    TIFFSetWarningHandler(on_warning);
    last_error[0] = layout_warning[0] = loop_warning[0] = '\0';
}

}  // namespace tool
