// SPDX-License-Identifier: BSD-3-Clause
// TIFF through libtiff: reads 8/16-bit unsigned, 16-bit signed and 32-bit float gray or colour, in
// strips or tiles, from a chosen page; writes the same gray types with deflate compression.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <tiffio.h>

#include "channels.hpp"
#include "formats.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// libtiff reports through process-wide handlers; files are read and written one at a time. The last
// error is kept for the message, and so is the first warning about where the pixel data lies (strip
// or tile offsets and byte counts, their counts): libtiff then reads from places it has guessed, such
// as the file's own header. Other warnings (unknown or private tags, as in ImageJ stacks and GeoTIFF
// files) are dropped.
char last_error[300], layout_warning[300];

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
}

void install_handlers() {
    TIFFSetErrorHandler(on_error);
    TIFFSetWarningHandler(on_warning);
    last_error[0] = layout_warning[0] = '\0';
}

// The client procedures over the input's stream, so that pipes are told apart and named.
tmsize_t stream_read(thandle_t handle, void *buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE *>(handle)));
}
tmsize_t stream_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t stream_seek(thandle_t handle, toff_t offset, int whence) {
    FILE *file = static_cast<FILE *>(handle);
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(file));
}
int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t handle) {
    FILE *file = static_cast<FILE *>(handle);
    const off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return static_cast<toff_t>(end);
}
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

struct tiff_handle {
    TIFF *tif = nullptr;
    ~tiff_handle() {
        if (tif) TIFFClose(tif);
    }
};

template <typename T>
T field(TIFF *tif, ttag_t tag, T fallback) {
    T value = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

struct tiff_layout {
    uint32_t width, height;
    int channels, plane_channels, pick, plane;
    size_t sample_bytes;
};

// Copies the rows [y0, y0 + rows) and columns [x0, x0 + columns) of a decoded strip or tile whose
// rows are `stride` pixels wide into the image.
void place_block(const tiff_layout &layout, const unsigned char *block, uint32_t stride, uint32_t x0, uint32_t y0,
                 uint32_t columns, uint32_t rows, image &out) {
    const int pick = layout.plane_channels == 1 ? 0 : layout.pick;
    with_type(out.type, [&](auto *type) {
        using T = std::remove_pointer_t<decltype(type)>;
        for (uint32_t r = 0; r < rows; ++r) {
            const T *in = reinterpret_cast<const T *>(block) + static_cast<size_t>(r) * stride * layout.plane_channels;
            gray_row(in, layout.plane_channels, pick, columns, reinterpret_cast<T *>(out.row(y0 + r)) + x0);
        }
        return 0;
    });
}

pixel_type sample_type(const input_file &in, uint16_t bits, uint16_t format) {
    if (format == SAMPLEFORMAT_UINT && bits == 8) return pixel_type::uint8;
    if (format == SAMPLEFORMAT_UINT && bits == 16) return pixel_type::uint16;
    if (format == SAMPLEFORMAT_INT && bits == 16) return pixel_type::int16;
    if (format == SAMPLEFORMAT_IEEEFP && bits == 32) return pixel_type::real32;
    static const char *formats[] = {"", "unsigned", "signed", "float"};
    const std::string kind = format >= 1 && format <= 3 ? formats[format] : "sample format " + std::to_string(format);
    throw io_error(in.decode_error("TIFF " + std::to_string(bits) + "-bit " + kind +
                                   " samples are not supported (8/16-bit unsigned, 16-bit signed, 32-bit float are)"));
}

// Tiles are decoded one at a time into a tile buffer; strips a row at a time, so that a strip as
// large as the image needs no buffer of its size.
void read_blocks(input_file &in, TIFF *tif, const tiff_layout &layout, image &out) {
    auto fail = [&](const std::string &what) {
        throw io_error(in.decode_error("TIFF " + what + (last_error[0] ? std::string(": ") + last_error : "")));
    };
    const size_t pixel_bytes = layout.sample_bytes * layout.plane_channels;
    const uint16_t plane = static_cast<uint16_t>(layout.plane);
    if (TIFFIsTiled(tif)) {
        const uint32_t tw = field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0), th = field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
        if (tw == 0 || th == 0) fail("tile size is 0");
        // Tiles are whole multiples of 16 pixels, so a sound file's tile reaches at most 15 past the image.
        if ((tw > layout.width + 15 || th > layout.height + 15) && uint64_t(tw) * th * pixel_bytes > (64u << 20))
            fail("tile " + std::to_string(tw) + "x" + std::to_string(th) + " is far larger than the image");
        zeroed_bytes block(static_cast<size_t>(tw) * th * pixel_bytes);  // pages taken as the tile decodes
        for (uint32_t y = 0; y < layout.height; y += th)
            for (uint32_t x = 0; x < layout.width; x += tw) {
                const uint32_t tile = TIFFComputeTile(tif, x, y, 0, plane);
                if (TIFFReadEncodedTile(tif, tile, block.data(), static_cast<tmsize_t>(block.size())) < 0)
                    fail("tile " + std::to_string(tile) + " cannot be decoded");
                place_block(layout, block.data(), tw, x, y, std::min(tw, layout.width - x),
                            std::min(th, layout.height - y), out);
            }
        return;
    }
    zeroed_bytes row(std::max<size_t>(static_cast<size_t>(TIFFScanlineSize64(tif)), layout.width * pixel_bytes));
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, plane) < 0)
            fail("row " + std::to_string(y) + " cannot be decoded or its strip is short");
        place_block(layout, row.data(), layout.width, 0, y, layout.width, 1, out);
    }
}

// Throws when libtiff has warned that it cannot tell where the pixel data lies.
void check_layout(const input_file &in) {
    if (layout_warning[0]) throw io_error(in.decode_error(std::string("TIFF pixel data cannot be located: ") + layout_warning));
}

}  // namespace

decoded_image read_tiff(input_file &in, const read_options &options) {
    install_handlers();
    FILE *stream = in.stream();
    if (fseeko(stream, 0, SEEK_SET) != 0)
        throw io_error(in.decode_error("TIFF needs a file that can be read at any position, not a pipe"));
    tiff_handle handle;
    handle.tif = TIFFClientOpen(in.path().c_str(), "rm", stream, stream_read, stream_write, stream_seek, stream_close,
                                stream_size, no_map, no_unmap);
    auto fail = [&](const std::string &reason) {
        throw io_error(in.decode_error("TIFF " + reason + (last_error[0] ? std::string(": ") + last_error : "")));
    };
    if (!handle.tif) fail("header cannot be read");
    TIFF *tif = handle.tif;
    if (options.page > 0) {
        layout_warning[0] = '\0';  // the first page's, which is not read
        if (!TIFFSetDirectory(tif, static_cast<tdir_t>(options.page)))
            throw io_error("'" + in.path() + "' has " + std::to_string(TIFFNumberOfDirectories(tif)) +
                           " page(s), so --page " + std::to_string(options.page) + " does not exist (pages count from 0)");
    }
    check_layout(in);
    tiff_layout layout{};
    layout.width = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    layout.height = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    if (layout.width == 0 || layout.height == 0)
        fail("extents " + std::to_string(layout.width) + "x" + std::to_string(layout.height) + " hold no pixel");
    in.check_size(layout.width, layout.height, options.limit);
    const uint16_t bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t format = field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const uint16_t photometric = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    layout.channels = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Gray, gray-alpha, RGB, RGBA and a few extra samples; more would only make each strip huge.
    if (layout.channels < 1 || layout.channels > 8)
        fail(std::to_string(layout.channels) + " samples per pixel are not supported (1 to 8 are)");
    if (photometric == PHOTOMETRIC_PALETTE || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_SEPARATED)
        fail("photometric interpretation " + std::to_string(photometric) + " (palette, YCbCr or CMYK) is not supported");

    decoded_image result;
    result.format = "TIFF";
    result.bits = bits;
    result.pixels.type = sample_type(in, bits, format);
    layout.sample_bytes = type_bytes(result.pixels.type);
    layout.pick = choose_channel(in.path(), layout.channels, options.channel, result.notes);
    if (photometric == PHOTOMETRIC_MINISWHITE) result.notes.push_back("min-is-white TIFF: samples read as stored (0 is white)");
    const bool planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
    layout.plane_channels = planar ? 1 : layout.channels;
    if (planar) {
        if (layout.pick < 0 && layout.channels >= 3)
            fail("colour in separate planes has no gray conversion here: choose a plane with --channel");
        layout.plane = layout.pick < 0 ? 0 : layout.pick;
    }
    result.pixels = image(layout.width, layout.height, result.pixels.type);
    read_blocks(in, tif, layout, result.pixels);
    check_layout(in);  // libtiff also warns while reading, e.g. of byte counts far beyond a strip's size
    return result;
}

void write_tiff(const std::string &path, const raster_layout &layout, const row_source &rows) {
    install_handlers();
    tiff_handle handle;
    handle.tif = TIFFOpen(path.c_str(), "w");
    auto fail = [&] { throw io_error("cannot write '" + path + "': " + (last_error[0] ? last_error : "TIFF error")); };
    if (!handle.tif) fail();
    TIFF *tif = handle.tif;
    const uint16_t format = layout.kind == sample_kind::real ? SAMPLEFORMAT_IEEEFP
                            : layout.kind == sample_kind::signed_int ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<unsigned char> row(static_cast<size_t>(layout.width) * layout.channels * layout.bits / 8);
    for (int64_t y = 0; y < layout.height; ++y) {
        rows(y, row.data());
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) fail();
    }
    const bool closed = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    handle.tif = nullptr;
    if (!closed) fail();
}

}  // namespace tool
