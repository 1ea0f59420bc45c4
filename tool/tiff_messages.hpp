// SPDX-License-Identifier: BSD-3-Clause
// What the TIFF reader and writer share: the messages libtiff reports, kept for the tool's own (the
// last error, and the warnings that make a file unusable: pixel data that cannot be located, a
// directory chain that loops back), and a handle closed with its owner.
#pragma once

#include <tiffio.h>

namespace tool {

struct tiff_handle {
    TIFF *tif = nullptr;
    ~tiff_handle() {
        if (tif) TIFFClose(tif);
    }
};

extern char last_error[300], layout_warning[300], loop_warning[300];

// Installs the handlers (process-wide: files are read and written one at a time) and clears the messages.
void install_tiff_handlers();

}  // namespace tool
