// SPDX-License-Identifier: BSD-3-Clause
// PNG through libpng: a progressive reader fed by the chunk walk, and the 8/16-bit gray and RGB writer.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

#include "channels.hpp"
#include "formats.hpp"
#include "png_chunks.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// What libpng's callbacks share. They run inside png_process_data, so they never throw: a failure
// is a message and a longjmp back to feed().
struct png_reading {
    decoded_image result;
    const read_options *options = nullptr;
    int channels = 0, pick = -1;
    bool interlaced = false, finished = false;
    uint64_t rows_expected = 0, rows_delivered = 0;  // of every pass when interlaced
    char message[200] = "";
    std::string warning;
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
    auto *state = static_cast<png_reading *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp text) {
    auto *state = static_cast<png_reading *>(png_get_error_ptr(png));
    if (state->warning.empty()) state->warning = text;
}

void on_info(png_structp png, png_infop info) {
    auto *state = static_cast<png_reading *>(png_get_progressive_ptr(png));
    const int colour = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_swap(png);  // host order on little-endian machines, which the tool is built for
    state->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    state->rows_expected = height;
    if (state->interlaced) {  // libpng skips a pass without columns
        state->rows_expected = 0;
        for (int pass = 0; pass < 7; ++pass)
            if (PNG_PASS_COLS(width, pass) > 0) state->rows_expected += PNG_PASS_ROWS(height, pass);
    }
    png_read_update_info(png, info);
    state->channels = png_get_channels(png, info);
    state->result.bits = depth;
    try {
        state->pick = choose_channel("", state->channels, state->options->channel, state->result.notes);
        state->result.pixels = image(width, height, depth == 16 ? pixel_type::uint16 : pixel_type::uint8);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    } catch (const std::exception &) {
        png_error(png, "no such channel");  // replaced by the channel's own message below
    }
}

template <typename T>
void place_row(png_reading &state, const T *row, png_uint_32 row_number, int pass) {
    image &out = state.result.pixels;
    if (!state.interlaced) {
        gray_row(row, state.channels, state.pick, out.width, reinterpret_cast<T *>(out.row(row_number)));
        return;
    }
    // A pass row holds every few pixels of one image row: those of the pass's columns.
    const int64_t y = PNG_PASS_START_ROW(pass) + int64_t(row_number) * PNG_PASS_ROW_OFFSET(pass);
    const int64_t x0 = PNG_PASS_START_COL(pass), dx = PNG_PASS_COL_OFFSET(pass);
    T *target = reinterpret_cast<T *>(out.row(y));
    for (int64_t x = x0, k = 0; x < out.width; x += dx, ++k)
        gray_row(row + k * state.channels, state.channels, state.pick, 1, target + x);
}

void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int pass) {
    auto *state = static_cast<png_reading *>(png_get_progressive_ptr(png));
    if (!row) return;
    ++state->rows_delivered;
    if (state->result.pixels.type == pixel_type::uint16)
        place_row(*state, reinterpret_cast<const uint16_t *>(row), row_number, pass);
    else
        place_row(*state, reinterpret_cast<const uint8_t *>(row), row_number, pass);
}

void on_end(png_structp png, png_infop) { static_cast<png_reading *>(png_get_progressive_ptr(png))->finished = true; }

// Keeps C++ objects out of the frame that setjmp returns to.
bool feed(png_structp png, png_infop info, const unsigned char *data, size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_process_data(png, info, const_cast<unsigned char *>(data), size);
    return true;
}

struct png_read_handles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_read_handles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

decoded_image read_png(input_file &in, const read_options &options) {
    png_reading state;
    state.options = &options;
    state.result.format = "PNG";
    png_read_handles handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (handles.png) handles.info = png_create_info_struct(handles.png);
    if (!handles.info) throw io_error("cannot decode '" + in.path() + "': out of memory");
    // The chunk walk has bounded the extents already; libpng's own extent limits would refuse wide
    // images. Its cap on decompressed metadata chunks stays.
    png_set_user_limits(handles.png, 0x7fffffff, 0x7fffffff);
    png_set_progressive_read_fn(handles.png, &state, on_info, on_row, on_end);

    read_png_chunks(in, options.limit, [&](const unsigned char *data, size_t size, const png_header &) {
        if (feed(handles.png, handles.info, data, size)) return;
        if (std::strcmp(state.message, "no such channel") == 0)
            choose_channel(in.path(), state.channels, options.channel, state.result.notes);  // throws
        throw io_error(in.decode_error(std::string("PNG ") + state.message));
    });
    // libpng ends cleanly when the compressed stream does, even with rows still missing.
    if (!state.finished || state.rows_delivered < state.rows_expected)
        throw io_error(in.decode_error("PNG pixel data ends before the last row (" + std::to_string(state.rows_delivered) +
                                       " of " + std::to_string(state.rows_expected) +
                                       (state.interlaced ? " rows of the interlace passes)" : " rows)")));
    // libpng skips compressed data beyond the last row with a warning; such a stream is refused.
    if (state.warning.find("xtra compress") != std::string::npos)
        throw io_error(in.decode_error("PNG pixel data inflates to more than a " +
                                       std::to_string(state.result.pixels.width) + "x" +
                                       std::to_string(state.result.pixels.height) + " image needs"));
    return std::move(state.result);
}

namespace {

struct png_writing {
    FILE *file = nullptr;
    char message[200] = "";
};

[[noreturn]] void on_write_error(png_structp png, png_const_charp text) {
    auto *state = static_cast<png_writing *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void on_write_warning(png_structp, png_const_charp) {}

// libpng's own stdio output reports only "Write Error"; these give the system's reason.
void on_write(png_structp png, png_bytep data, size_t size) {
    auto *state = static_cast<png_writing *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, state->file) != size) png_error(png, std::strerror(errno));
}

void on_flush(png_structp png) {
    auto *state = static_cast<png_writing *>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) png_error(png, std::strerror(errno));
}

bool write_rows(png_structp png, png_infop info, const raster_layout &layout, const row_source &rows,
                unsigned char *row, png_writing *state, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, on_write, on_flush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
                 layout.bits, layout.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (layout.bits == 16) png_set_swap(png);
    for (int64_t y = 0; y < layout.height; ++y) {
        rows(y, row);  // does not throw: the sources only convert samples
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

void write_png(const std::string &path, const raster_layout &layout, const row_source &rows, int level) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw io_error("cannot write '" + path + "': " + std::strerror(errno));
    std::vector<unsigned char> row(static_cast<size_t>(layout.width) * layout.channels * layout.bits / 8);
    png_writing state;
    state.file = file.get();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_write_error, on_write_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool created = info != nullptr;  // png_destroy_write_struct clears both pointers
    const bool written = created && write_rows(png, info, layout, rows, row.data(), &state, level);
    png_destroy_write_struct(&png, &info);
    if (!written) throw io_error("cannot write '" + path + "': " + (created ? state.message : "out of memory"));
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw io_error("cannot write '" + path + "': " + std::strerror(errno));
    if (std::fclose(file.release()) != 0) throw io_error("cannot write '" + path + "': " + std::strerror(errno));
}

}  // namespace tool
