// SPDX-License-Identifier: BSD-3-Clause
// JPEG through libjpeg(-turbo): gray or colour input (gray is the luma channel the file already holds),
// and the 8-bit gray or RGB writer at a chosen quality.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "channels.hpp"
#include "formats.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// libjpeg reports through these; every warning (premature end, corrupt data) counts as a failure,
// since it means pixels that were not in the file.
struct jpeg_status {
    jpeg_error_mgr errors;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 40] = "";
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto *state = reinterpret_cast<jpeg_status *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_error(cinfo);
}

// The source: the bytes that identified the format, then the rest of the file in blocks.
struct jpeg_source {
    jpeg_source_mgr manager;
    input_file *in;
    jpeg_status *state;
    const unsigned char *magic;
    size_t magic_size;
    unsigned char buffer[1 << 16];
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo) {
    auto *source = reinterpret_cast<jpeg_source *>(cinfo->src);
    size_t got = 0;
    if (source->magic_size) {
        std::memcpy(source->buffer, source->magic, source->magic_size);
        got = source->magic_size;
        source->magic_size = 0;
    }
    bool failed = false;
    try {
        got += source->in->read(source->buffer + got, sizeof source->buffer - got);
    } catch (const std::exception &error) {
        std::snprintf(source->state->message, sizeof source->state->message, "%s", error.what());
        failed = true;
    }
    if (failed) std::longjmp(source->state->jump, 2);
    if (got == 0) {  // libjpeg's convention: a warning, then a fake end-of-image marker
        WARNMS(cinfo, JWRN_JPEG_EOF);
        static const unsigned char end[2] = {0xFF, JPEG_EOI};
        std::memcpy(source->buffer, end, 2);
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
    auto *source = reinterpret_cast<jpeg_source *>(cinfo->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0) source_fill(cinfo);
        const size_t step = std::min<size_t>(static_cast<size_t>(count), source->manager.bytes_in_buffer);
        source->manager.next_input_byte += step;
        source->manager.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

bool read_header(jpeg_decompress_struct *cinfo, jpeg_status *state) {
    if (setjmp(state->jump)) return false;
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// Decodes every row into out (width gray samples a row) through row (width x channels samples).
bool read_rows(jpeg_decompress_struct *cinfo, jpeg_status *state, int pick, image *out, unsigned char *row) {
    if (setjmp(state->jump)) return false;
    jpeg_start_decompress(cinfo);
    const int channels = cinfo->output_components;
    while (cinfo->output_scanline < cinfo->output_height) {
        const int64_t y = cinfo->output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
        gray_row(row, channels, pick, out->width, out->row(y));
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

decoded_image read_jpeg(input_file &in, const unsigned char *magic, size_t magic_size, const read_options &options) {
    jpeg_status state;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = on_error;
    state.errors.emit_message = on_message;
    jpeg_create_decompress(&cinfo);
    struct destroy {
        jpeg_decompress_struct *cinfo;
        ~destroy() { jpeg_destroy_decompress(cinfo); }
    } destroyer{&cinfo};
    auto source = std::make_unique<jpeg_source>();
    source->manager = {nullptr, 0, source_init, source_fill, source_skip, jpeg_resync_to_restart, source_term};
    source->in = &in;
    source->state = &state;
    source->magic = magic;
    source->magic_size = magic_size;
    cinfo.src = &source->manager;
    auto fail = [&] { throw io_error(in.decode_error(std::string("JPEG ") + state.message)); };

    if (!read_header(&cinfo, &state)) fail();
    in.check_size(cinfo.image_width, cinfo.image_height, options.limit);
    decoded_image result;
    result.format = "JPEG";
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk && options.channel < 0)
        throw io_error(in.decode_error("JPEG in CMYK has no gray conversion here: choose one with --channel"));
    int channels = 1, pick = -1;
    if (cinfo.num_components == 1) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        choose_channel(in.path(), 1, options.channel, result.notes);
    } else if (options.channel < 0) {
        // YCbCr files give their stored luma; libjpeg computes it from the colours of other files.
        cinfo.out_color_space = JCS_GRAYSCALE;
        result.notes.push_back(cinfo.jpeg_color_space == JCS_YCbCr ? jpeg_luma_note : colour_note);
    } else {
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        channels = cmyk ? 4 : 3;
        pick = choose_channel(in.path(), channels, options.channel, result.notes);
    }
    result.pixels = image(cinfo.image_width, cinfo.image_height, pixel_type::uint8);
    std::vector<unsigned char> row(static_cast<size_t>(cinfo.image_width) * channels);
    if (!read_rows(&cinfo, &state, pick, &result.pixels, row.data())) fail();
    return result;
}

namespace {

// Writes every row; false after a libjpeg error (the message in state), a write error among them.
bool write_rows(jpeg_compress_struct *cinfo, jpeg_status *state, const raster_layout &layout, const row_source &rows,
                unsigned char *row, int quality) {
    if (setjmp(state->jump)) return false;
    cinfo->image_width = static_cast<JDIMENSION>(layout.width);
    cinfo->image_height = static_cast<JDIMENSION>(layout.height);
    cinfo->input_components = layout.channels;
    cinfo->in_color_space = layout.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->optimize_coding = TRUE;  // smaller files for a little more time
    jpeg_start_compress(cinfo, TRUE);
    for (int64_t y = 0; y < layout.height; ++y) {
        rows(y, row);  // does not throw: the sources only convert samples
        JSAMPROW pointers[1] = {row};
        jpeg_write_scanlines(cinfo, pointers, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

void write_jpeg(const std::string &path, const raster_layout &layout, const row_source &rows, int quality) {
    auto fail = [&](const std::string &reason) { throw io_error("cannot write '" + path + "': " + reason); };
    if (layout.width > JPEG_MAX_DIMENSION || layout.height > JPEG_MAX_DIMENSION)
        fail("JPEG holds at most " + std::to_string(JPEG_MAX_DIMENSION) + " pixels a side");
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) fail(std::strerror(errno));
    std::vector<unsigned char> row(static_cast<size_t>(layout.width) * layout.channels);
    jpeg_status state;
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = on_error;
    state.errors.emit_message = on_message;
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    errno = 0;
    const bool written = write_rows(&cinfo, &state, layout, rows, row.data(), quality);
    const int write_errno = errno;
    jpeg_destroy_compress(&cinfo);
    // libjpeg's message for a failed write names no cause; the system's does.
    if (!written) fail(write_errno && std::ferror(file.get()) ? std::strerror(write_errno) : state.message);
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) fail(std::strerror(errno));
    if (std::fclose(file.release()) != 0) fail(std::strerror(errno));
}

}  // namespace tool
