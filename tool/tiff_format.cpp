// SPDX-License-Identifier: BSD-3-Clause
// TIFF input through libtiff: 8/16-bit unsigned, 16-bit signed and 32-bit float gray or colour, in
// strips or tiles, from a chosen page or every page as a volume.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <tiffio.h>

#include "channels.hpp"
#include "formats.hpp"
#include "stack_order.hpp"
#include "tiff_messages.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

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
void place_block(const tiff_layout &layout, const unsigned char *block, uint32_t stride, uint32_t x0, int64_t y0,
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

pixel_type sample_type(const input_file &in, uint16_t bits, uint16_t format, const std::string &where) {
    if (format == SAMPLEFORMAT_UINT && bits == 8) return pixel_type::uint8;
    if (format == SAMPLEFORMAT_UINT && bits == 16) return pixel_type::uint16;
    if (format == SAMPLEFORMAT_INT && bits == 16) return pixel_type::int16;
    if (format == SAMPLEFORMAT_IEEEFP && bits == 32) return pixel_type::real32;
    static const char *formats[] = {"", "unsigned", "signed", "float"};
    const std::string kind = format >= 1 && format <= 3 ? formats[format] : "sample format " + std::to_string(format);
    throw io_error(in.decode_error("TIFF " + where + std::to_string(bits) + "-bit " + kind +
                                   " samples are not supported (8/16-bit unsigned, 16-bit signed, 32-bit float are)"));
}

// Tiles are decoded one at a time into a tile buffer; strips a row at a time, so that a strip as
// large as the image needs no buffer of its size. The page goes to plane z of out; `where` names it
// in messages ("" for a single page, "page 3 " in a volume).
void read_blocks(input_file &in, TIFF *tif, const tiff_layout &layout, image &out, int64_t z, const std::string &where) {
    auto fail = [&](const std::string &what) {
        throw io_error(in.decode_error("TIFF " + where + what + (last_error[0] ? std::string(": ") + last_error : "")));
    };
    const int64_t top = z * out.height;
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
                place_block(layout, block.data(), tw, x, top + y, std::min(tw, layout.width - x),
                            std::min(th, layout.height - y), out);
            }
        return;
    }
    zeroed_bytes row(std::max<size_t>(static_cast<size_t>(TIFFScanlineSize64(tif)), layout.width * pixel_bytes));
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, plane) < 0)
            fail("row " + std::to_string(y) + " cannot be decoded or its strip is short");
        place_block(layout, row.data(), layout.width, 0, top + y, layout.width, 1, out);
    }
}

// Throws when libtiff has warned that it cannot tell where the pixel data lies.
void check_layout(const input_file &in, const std::string &where = "") {
    if (layout_warning[0])
        throw io_error(in.decode_error("TIFF " + where + "pixel data cannot be located: " + layout_warning));
}

// What a page holds and how, from its directory; the notes the first page's channel choice needs.
struct page_header {
    tiff_layout layout{};
    pixel_type type = pixel_type::uint8;
    uint16_t bits = 0, photometric = 0;
};

page_header read_header(input_file &in, TIFF *tif, const read_options &options, const std::string &where,
                        std::vector<std::string> &notes) {
    auto fail = [&](const std::string &reason) {
        throw io_error(in.decode_error("TIFF " + where + reason + (last_error[0] ? std::string(": ") + last_error : "")));
    };
    page_header page;
    tiff_layout &layout = page.layout;
    layout.width = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    layout.height = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    if (layout.width == 0 || layout.height == 0)
        fail("extents " + std::to_string(layout.width) + "x" + std::to_string(layout.height) + " hold no pixel");
    in.check_size(layout.width, layout.height, options.limit);
    page.bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t format = field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    page.photometric = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    layout.channels = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Gray, gray-alpha, RGB, RGBA and a few extra samples; more would only make each strip huge.
    if (layout.channels < 1 || layout.channels > 8)
        fail(std::to_string(layout.channels) + " samples per pixel are not supported (1 to 8 are)");
    const uint16_t photometric = page.photometric;
    if (photometric == PHOTOMETRIC_PALETTE || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_SEPARATED)
        fail("photometric interpretation " + std::to_string(photometric) + " (palette, YCbCr or CMYK) is not supported");
    page.type = sample_type(in, page.bits, format, where);
    layout.sample_bytes = type_bytes(page.type);
    layout.pick = choose_channel(in.path(), layout.channels, options.channel, notes);
    const bool planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
    layout.plane_channels = planar ? 1 : layout.channels;
    if (planar) {
        if (layout.pick < 0 && layout.channels >= 3)
            fail("colour in separate planes has no gray conversion here: choose a plane with --channel");
        layout.plane = layout.pick < 0 ? 0 : layout.pick;
    }
    return page;
}

std::string extents_of(const tiff_layout &layout) {
    return std::to_string(layout.width) + "x" + std::to_string(layout.height);
}

std::string samples_of(const page_header &page) {
    return std::to_string(page.layout.channels) + " sample(s) of " + type_name(page.type);
}

// Counts the pages after the first, each checked against it before any pixel is decoded (so that a
// stack of unequal pages, or one beyond the limit, costs only its directories), and leaves the
// first page current. A directory chain that loops back, or a directory libtiff cannot read, fails.
int64_t count_pages(input_file &in, TIFF *tif, const read_options &options, const page_header &first) {
    int64_t pages = 1;
    std::vector<std::string> ignored;
    for (last_error[0] = '\0'; TIFFReadDirectory(tif); last_error[0] = '\0') {
        const std::string where = "page " + std::to_string(pages) + " ";
        check_layout(in, where);
        const page_header page = read_header(in, tif, options, where, ignored);
        if (page.layout.width != first.layout.width || page.layout.height != first.layout.height)
            throw io_error(in.decode_error("TIFF page " + std::to_string(pages) + " is " + extents_of(page.layout) +
                                           " and page 0 " + extents_of(first.layout) + ": a volume's pages must match"));
        if (page.type != first.type || page.layout.channels != first.layout.channels ||
            page.layout.plane_channels != first.layout.plane_channels)
            throw io_error(in.decode_error("TIFF page " + std::to_string(pages) + " holds " + samples_of(page) +
                                           " and page 0 " + samples_of(first) + ": a volume's pages must match"));
        ++pages;
        in.check_size(first.layout.width, first.layout.height, options.limit, uint64_t(pages));
        if (pages > INT32_MAX) throw io_error(in.decode_error("TIFF has more than 2^31 - 1 pages"));
    }
    if (last_error[0])  // the chain ended in an error, not at a directory offset of 0
        throw io_error(in.decode_error("TIFF page " + std::to_string(pages) + " cannot be read: " + last_error));
    if (loop_warning[0])
        throw io_error(in.decode_error("TIFF page " + std::to_string(pages - 1) +
                                       " links back to an earlier page, so the stack has no end: " + loop_warning));
    if (!TIFFSetDirectory(tif, 0))
        throw io_error(in.decode_error(std::string("TIFF page 0 cannot be read again: ") + last_error));
    return pages;
}

}  // namespace

decoded_image read_tiff(input_file &in, const read_options &options) {
    install_tiff_handlers();
    FILE *stream = in.stream();
    if (fseeko(stream, 0, SEEK_SET) != 0)
        throw io_error(in.decode_error("TIFF needs a file that can be read at any position, not a pipe"));
    tiff_handle handle;
    handle.tif = TIFFClientOpen(in.path().c_str(), "rm", stream, stream_read, stream_write, stream_seek, stream_close,
                                stream_size, no_map, no_unmap);
    if (!handle.tif)
        throw io_error(in.decode_error(std::string("TIFF header cannot be read") + (last_error[0] ? ": " : "") + last_error));
    TIFF *tif = handle.tif;
    if (options.page > 0 && !options.volume) {
        layout_warning[0] = '\0';  // the first page's, which is not read
        if (!TIFFSetDirectory(tif, static_cast<tdir_t>(options.page)))
            throw io_error("'" + in.path() + "' has " + std::to_string(TIFFNumberOfDirectories(tif)) +
                           " page(s), so --page " + std::to_string(options.page) + " does not exist (pages count from 0)");
    }
    const std::string where = options.volume ? "page 0 " : "";
    check_layout(in, where);
    decoded_image result;
    result.format = "TIFF";
    const page_header first = read_header(in, tif, options, where, result.notes);
    result.bits = first.bits;
    if (first.photometric == PHOTOMETRIC_MINISWHITE)
        result.notes.push_back("min-is-white TIFF: samples read as stored (0 is white)");
    const char *text = nullptr;
    const std::string description =
        options.volume && TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text ? text : "";
    const int64_t pages = options.volume ? count_pages(in, tif, options, first) : 1;
    result.order.slices = pages;
    // ImageJ's description is kept for the output; OME-XML names this file and its planes, so it is not.
    if (is_imagej_description(description)) {
        result.description = description;
        result.order = imagej_order(in.path(), description, pages);
    } else if (is_ome_description(description)) {
        result.order = ome_order(in.path(), description, pages);
    }
    result.pixels = image(first.layout.width, first.layout.height, first.type, pages);
    for (int64_t z = 0; z < pages; ++z) {
        const std::string page = options.volume ? "page " + std::to_string(z) + " " : "";
        if (z > 0 && !TIFFReadDirectory(tif))
            throw io_error(in.decode_error("TIFF " + page + "cannot be read again: " + last_error));
        read_blocks(in, tif, first.layout, result.pixels, z, page);
        check_layout(in, page);  // libtiff also warns while reading, e.g. of byte counts far beyond a strip's size
    }
    return result;
}

}  // namespace tool
