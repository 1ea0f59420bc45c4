// SPDX-License-Identifier: BSD-3-Clause
// TIFF output through libtiff: gray 8/16-bit unsigned, 16-bit signed or 32-bit float, deflate, a page
// per plane.
#include <string>
#include <vector>

#include <tiffio.h>

#include "formats.hpp"
#include "tiff_messages.hpp"
#include "tool_error.hpp"

namespace tool {

// Classic TIFF's offsets are 32-bit: a result whose raw pixels come near 4 GiB is written as BigTIFF,
// with room for deflate's worst case and the directories.
constexpr uint64_t classic_tiff_bytes = 3800000000u;

void write_tiff(const std::string &path, const raster_layout &layout, const row_source &rows) {
    install_tiff_handlers();
    const size_t row_bytes = static_cast<size_t>(layout.width) * layout.channels * layout.bits / 8;
    const bool big = uint64_t(row_bytes) * uint64_t(layout.height) * uint64_t(layout.pages) > classic_tiff_bytes;
    tiff_handle handle;
    handle.tif = TIFFOpen(path.c_str(), big ? "w8" : "w");
    auto fail = [&] { throw io_error("cannot write '" + path + "': " + (last_error[0] ? last_error : "TIFF error")); };
    if (!handle.tif) fail();
    TIFF *tif = handle.tif;
    const uint16_t format = layout.kind == sample_kind::real ? SAMPLEFORMAT_IEEEFP
                            : layout.kind == sample_kind::signed_int ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT;
    std::vector<unsigned char> row(row_bytes);
    for (int64_t page = 0; page < layout.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.channels));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        if (page == 0 && !layout.description.empty())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, layout.description.c_str());
        if (layout.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            // PageNumber's two counts are 16-bit; a longer stack leaves them out rather than wrap.
            if (layout.pages <= 65535)
                TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(layout.pages));
        }
        for (int64_t y = 0; y < layout.height; ++y) {
            rows(page * layout.height + y, row.data());
            if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) fail();
        }
        if (layout.pages > 1 && !TIFFWriteDirectory(tif)) fail();
    }
    const bool closed = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    handle.tif = nullptr;
    if (!closed) fail();
}

}  // namespace tool
