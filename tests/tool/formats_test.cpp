// SPDX-License-Identifier: BSD-3-Clause
// The format adapters: every writer's output read back bit for bit per format and depth (JPEG within
// its loss), TIFF tiles and pages, JPEG gray, the colour notes, write errors with the system's reason,
// and truncated or corrupt files refused with a reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

#include "channels.hpp"
#include "conversions.hpp"
#include "image_files.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// Writes images in each supported format, reads them back with read_image and compares pixels,
// type, bit depth and notes. Most files come from write_image or a single writer; tiled TIFF and
// gray JPEG are made with libtiff and libjpeg directly, so the reader also meets files the tool
// did not write. Lossless formats are compared byte by byte through expect_same, JPEG within a
// tolerance. Failures are checked by the text of the tool_error. Files go to a per-process folder,
// where a later write under the same name replaces the earlier one.
std::filesystem::path scratch(const std::string &name) {
    const auto folder = std::filesystem::temp_directory_path() / ("zrmorphop-formats-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
}

image random_image(pixel_type type, int64_t width, int64_t height, unsigned seed) {
    image result(width, height, type);
    std::mt19937 random(seed);
    // For the integer types every byte pattern is a valid pixel, so filling the raw bytes covers
    // the full range. The fixed seed makes a failure repeatable.
    for (auto &byte : result.bytes) byte = static_cast<unsigned char>(random());
    if (type == pixel_type::real32)  // finite values of every sign and size, with -0 and +-inf
        for (int64_t k = 0; k < width * height; ++k) {
            float &v = result.pixels<float>()[k];
            // Random bytes could form NaNs, so real32 pixels are replaced by a whole number from
            // -1000 to 1000 times a power of two from -30 to 29. The two special values need an
            // image of at least three pixels, so the 1x1 case lacks them.
            v = std::ldexp(float(int(random() % 2001) - 1000), int(random() % 60) - 30);
            if (k == 1) v = -0.0f;
            if (k == 2) v = INFINITY;
        }
    return result;
}

void expect_same(const image &a, const image &b) {
    // A failed ASSERT leaves this helper but not the calling test; it also keeps the byte
    // comparison from running on images of different shape.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(int(a.type), int(b.type));
    // Comparing bytes instead of values tells -0 from 0, which == on floats would not.
    EXPECT_TRUE(a.bytes == b.bytes);
}

struct round_trip_case {
    // The file name is what tells write_image the format, since the default options are the same
    // for every case. The upper-case .TIF checks that the ending's case does not matter.
    const char *file;
    pixel_type type;
    int bits;
};

class round_trip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(round_trip, reads_back_what_was_written) {
    const round_trip_case &c = GetParam();
    // The sizes are a single pixel, a size with both sides odd, and rows longer than 255 pixels.
    // The seed depends on the size, so each gets its own content.
    for (auto [width, height] : {std::pair<int64_t, int64_t>{1, 1}, {37, 23}, {300, 2}}) {
        const image written = random_image(c.type, width, height, unsigned(width * 7 + height));
        const std::string path = scratch(c.file).string();
        write_image(path, written, write_options{});
        const decoded_image read = read_image(path, read_options{});
        EXPECT_EQ(read.bits, c.bits);
        expect_same(read.pixels, written);
    }
}

INSTANTIATE_TEST_SUITE_P(formats, round_trip, ::testing::Values(
    round_trip_case{"u8.png", pixel_type::uint8, 8}, round_trip_case{"u16.png", pixel_type::uint16, 16},
    round_trip_case{"u8.pgm", pixel_type::uint8, 8}, round_trip_case{"u16.pgm", pixel_type::uint16, 16},
    round_trip_case{"u8.tif", pixel_type::uint8, 8}, round_trip_case{"u16.tiff", pixel_type::uint16, 16},
    round_trip_case{"i16.tif", pixel_type::int16, 16}, round_trip_case{"f32.TIF", pixel_type::real32, 32}));

TEST(formats, png_and_pgm_refuse_int16_and_real32_unless_scaled) {
    EXPECT_FALSE(holds_type(file_format::png, pixel_type::int16, false));
    EXPECT_FALSE(holds_type(file_format::pgm, pixel_type::real32, false));
    EXPECT_TRUE(holds_type(file_format::tiff, pixel_type::real32, false));
    image values(3, 1, pixel_type::int16);
    // Scaling maps the int16 range onto the uint16 range by adding 32768, so the lowest, middle
    // and highest values must come back as 0, 32768 and 65535.
    values.pixels<int16_t>()[0] = -32768, values.pixels<int16_t>()[1] = 0, values.pixels<int16_t>()[2] = 32767;
    const std::string path = scratch("scaled.png").string();
    write_image(path, values, write_options{true, 6, 90, {}});
    const image read = read_image(path, read_options{}).pixels;
    ASSERT_EQ(int(read.type), int(pixel_type::uint16));
    EXPECT_EQ(read.pixels<uint16_t>()[0], 0);
    EXPECT_EQ(read.pixels<uint16_t>()[1], 32768);
    EXPECT_EQ(read.pixels<uint16_t>()[2], 65535);
}

TEST(formats, type_conversion_keeps_values_or_names_the_pixel_that_does_not_fit) {
    image values(2, 1, pixel_type::uint16);
    // 255 is the largest value uint8 holds and 256 the first that does not fit, so the message has
    // to name the second pixel, at x = 1, y = 0.
    values.pixels<uint16_t>()[0] = 255, values.pixels<uint16_t>()[1] = 256;
    try {
        // convert_image gets a temporary copy, so values is still intact for the conversions
        // further down.
        convert_image(image(values), pixel_type::uint8, false, "hint");
        FAIL() << "256 became uint8";
    } catch (const tool_error &error) {
        EXPECT_NE(std::string(error.what()).find("pixel (1, 0) holds 256"), std::string::npos) << error.what();
    }
    const image scaled = convert_image(image(values), pixel_type::uint8, true, "");
    // 255 * 255 / 65535 is 0.992, so the result is 1 only when the scaling rounds; cutting off the
    // fraction would give 0.
    EXPECT_EQ(scaled.pixels<uint8_t>()[0], 1);  // 255 of 65535
    const image real = convert_image(image(values), pixel_type::real32, false, "");
    EXPECT_EQ(real.pixels<float>()[1], 256.0f);
}

// A tiled, two-page TIFF as other programs write them: page 1 holds the tiles.
void write_tiled_tiff(const std::string &path, const image &page0, const image &page1) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFWriteDirectory finishes a page and starts the next with no fields set, so every field
    // has to be set again for each page before its tiles are written.
    for (const image *page : {&page0, &page1}) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page->width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page->height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // TIFF tile sides must be multiples of 16. Unequal sides make a reader that swaps tile
        // width and length fail.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(16));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(32));
        std::vector<uint16_t> tile(16 * 32);
        for (uint32_t y = 0; y < page->height; y += 32)
            for (uint32_t x = 0; x < page->width; x += 16) {
                for (uint32_t r = 0; r < 32; ++r)
                    for (uint32_t c = 0; c < 16; ++c)
                        tile[r * 16 + c] = (y + r < page->height && x + c < page->width)
                                               ? page->pixels<uint16_t>()[(y + r) * page->width + x + c] : 0;
                TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
            }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

TEST(formats, tiff_tiles_and_pages) {
    const image page0 = random_image(pixel_type::uint16, 5, 4, 1), page1 = random_image(pixel_type::uint16, 41, 70, 2);
    const std::string path = scratch("tiled.tif").string();
    write_tiled_tiff(path, page0, page1);
    // The default options must select the first page. The pages differ in size, so reading the
    // wrong one already fails on the width.
    expect_same(read_image(path, read_options{}).pixels, page0);
    read_options second;
    second.page = 1;
    expect_same(read_image(path, second).pixels, page1);
    // Pages count from 0, so 2 is the first number past the end of a two-page file.
    second.page = 2;
    EXPECT_THROW(read_image(path, second), tool_error);
}

std::string write_gray_jpeg(const image &gray) {
    const std::string path = scratch("gray.jpg").string();
    FILE *file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(gray.width);
    cinfo.image_height = JDIMENSION(gray.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // jpeg_set_defaults overwrites the quality, so this call has to follow it; the defaults in
    // turn depend on the colour space set above them.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const although the compressor just reads the pixels, so the
        // cast does not lead to a change of the image.
        JSAMPROW row = const_cast<unsigned char *>(gray.row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The file must be closed before the path is returned, as buffered bytes may not have reached
    // the disk until then and the callers read the file straight away.
    std::fclose(file);
    return path;
}

TEST(formats, jpeg_gray_reads_close_to_what_was_compressed) {
    image gray(64, 48, pixel_type::uint8);
    // At 64x48 the largest value is 63 * 3 + 47 = 236, so the ramp does not wrap at 256. A wrap
    // would put sharp edges in the image, and JPEG loss near them could exceed the tolerance.
    for (int64_t y = 0; y < gray.height; ++y)
        for (int64_t x = 0; x < gray.width; ++x) gray.row(y)[x] = static_cast<unsigned char>(x * 3 + y);
    const decoded_image read = read_image(write_gray_jpeg(gray), read_options{});
    ASSERT_EQ(read.pixels.width, 64);
    ASSERT_EQ(read.pixels.height, 48);
    for (size_t k = 0; k < gray.bytes.size(); ++k) ASSERT_NEAR(read.pixels.bytes[k], gray.bytes[k], 3) << k;
}

image smooth_gray(int64_t width, int64_t height) {
    image gray(width, height, pixel_type::uint8);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) gray.row(y)[x] = static_cast<unsigned char>(x * 3 + y);
    return gray;
}

TEST(formats, jpeg_output_holds_8_bits_at_the_chosen_quality) {
    const image gray = smooth_gray(64, 48);
    std::vector<uintmax_t> sizes;
    // Each quality is paired with the largest error allowed per pixel: stronger compression may
    // stray by 12, light compression by 3.
    for (auto [quality, tolerance] : {std::pair{95, 3}, {30, 12}}) {
        const std::string path = scratch("out-" + std::to_string(quality) + ".jpg").string();
        write_options options;
        options.jpeg_quality = quality;
        write_image(path, gray, options);
        sizes.push_back(std::filesystem::file_size(path));
        const decoded_image read = read_image(path, read_options{});
        EXPECT_EQ(read.format, "JPEG");
        ASSERT_EQ(read.pixels.width, 64);
        ASSERT_EQ(read.pixels.height, 48);
        for (size_t k = 0; k < gray.bytes.size(); ++k) ASSERT_NEAR(read.pixels.bytes[k], gray.bytes[k], tolerance) << k;
    }
    EXPECT_LT(sizes[1], sizes[0]) << "quality 30 is no smaller than 95";
    EXPECT_EQ(output_format("a.JPEG"), file_format::jpeg);
    EXPECT_FALSE(holds_type(file_format::jpeg, pixel_type::uint16, false));
    EXPECT_TRUE(holds_type(file_format::jpeg, pixel_type::uint16, true));
    // The two ends of the uint16 range must land near the two ends of uint8 when scaling is on.
    // The tolerance of 2 covers the JPEG loss.
    image wide(2, 1, pixel_type::uint16);
    wide.pixels<uint16_t>()[0] = 0, wide.pixels<uint16_t>()[1] = 65535;
    const std::string path = scratch("scaled.jpg").string();
    write_image(path, wide, write_options{true, 6, 100, {}});
    const image read = read_image(path, read_options{}).pixels;
    EXPECT_NEAR(read.pixels<uint8_t>()[0], 0, 2);
    EXPECT_NEAR(read.pixels<uint8_t>()[1], 255, 2);
}

// A full device: every writer names the file and the system's reason, however far it got.
TEST(formats, writers_report_the_reason_a_write_failed) {
    // /dev/full is a Linux device on which every write fails with ENOSPC; systems without it skip
    // the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    raster_layout layout;
    layout.width = 300, layout.height = 300;
    std::mt19937 random(5);
    // Noise hardly compresses, so the 90000 pixels cannot shrink to a few bytes as a flat image
    // would.
    const row_source noise = [&](int64_t, unsigned char *row) {
        for (int64_t x = 0; x < layout.width; ++x) row[x] = static_cast<unsigned char>(random());
    };
    const std::pair<const char *, std::function<void()>> writers[] = {
        {"PNG", [&] { write_png("/dev/full", layout, noise, 0); }},
        {"JPEG", [&] { write_jpeg("/dev/full", layout, noise, 90); }},
        {"PGM", [&] { write_pgm("/dev/full", layout, noise); }},
    };
    for (const auto &[name, write] : writers) {
        try {
            write();
            ADD_FAILURE() << name << " wrote to a full device";
        } catch (const tool_error &error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("cannot write '/dev/full'"), std::string::npos) << name << ": " << message;
            // The expected text is taken from strerror, so the test does not depend on how the
            // system words the error.
            EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << name << ": " << message;
        }
    }
}

// Each colour note states how the gray was made: the formula on the colours the file decodes to
// (PPM, PNG), or a JPEG's stored luma, which is that formula on the colours before compression.
TEST(formats, colour_notes_say_how_the_gray_was_made) {
    image rgb(16, 16, pixel_type::uint8);
    std::vector<unsigned char> colours(16 * 16 * 3);
    std::mt19937 random(6);
    // Each component is either 0 to 39 or 216 to 255. Such strong colours make a wrong weight or
    // swapped channels change the gray clearly.
    for (auto &c : colours) c = static_cast<unsigned char>(random() % 2 ? 255 - random() % 40 : random() % 40);
    const std::string ppm = scratch("colour.ppm").string(), jpeg = scratch("colour.jpg").string();
    std::ofstream(ppm, std::ios::binary) << "P6 16 16 255\n" << std::string(colours.begin(), colours.end());
    raster_layout layout;
    layout.width = layout.height = 16;
    layout.channels = 3;
    // A row is 16 pixels of 3 bytes, so row y starts at byte 48 * y.
    write_jpeg(jpeg, layout, [&](int64_t y, unsigned char *row) { std::memcpy(row, &colours[y * 48], 48); }, 100);
    for (const std::string &path : {ppm, jpeg}) {
        const decoded_image gray = read_image(path, read_options{});
        std::vector<image> channel;
        // Reading each channel on its own gives the colours as the file decodes them, which the
        // formula is then applied to.
        for (int c = 0; c < 3; ++c) {
            read_options pick;
            pick.channel = c;
            channel.push_back(read_image(path, pick).pixels);
        }
        ASSERT_EQ(gray.notes.size(), 1u) << path;
        const bool decoded = gray.notes[0] == colour_note;
        EXPECT_TRUE(decoded || gray.notes[0] == jpeg_luma_note) << gray.notes[0];
        int worst = 0;
        for (size_t k = 0; k < gray.pixels.bytes.size(); ++k) {
            // A gray computed from the decoded colours must match exactly, as both sides apply
            // luma to the same integers. A stored JPEG luma was computed before compression, so it
            // is compared with the original colours and may be off by 3.
            const int expected = decoded ? luma(channel[0].bytes[k], channel[1].bytes[k], channel[2].bytes[k])
                                         : luma(colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]);
            worst = std::max(worst, std::abs(gray.pixels.bytes[k] - expected));
        }
        EXPECT_LE(worst, decoded ? 0 : 3) << path << ": " << gray.notes[0];
    }
}

// Besides returning the message, this checks that the error carries the exit status for I/O
// failures. A file that loads gives an empty string, which fails the callers' searches.
std::string error_of(const std::string &path, const read_options &options = {}) {
    try {
        read_image(path, options);
    } catch (const tool_error &error) {
        EXPECT_EQ(error.status, exit_io_error);
        return error.what();
    }
    return "";
}

// Every writer's file cut short, and a few bytes of each overwritten, fails naming the file.
TEST(formats, truncated_and_corrupt_files_name_the_file_and_a_reason) {
    const image gray = random_image(pixel_type::uint16, 50, 40, 3);
    std::vector<std::string> paths;
    for (const char *name : {"cut.png", "cut.tif", "cut.pgm"}) {
        paths.push_back(scratch(name).string());
        write_image(paths.back(), gray, write_options{});
    }
    image gray8(50, 40, pixel_type::uint8);
    paths.push_back(write_gray_jpeg(gray8));
    for (const std::string &path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The second cut removes the last 20 bytes: the 10 last pixels of the 16-bit PGM, and in
        // the PNG more than its closing 12-byte IEND chunk. The subtraction needs files longer
        // than 20 bytes.
        for (size_t keep : {bytes.size() / 2, bytes.size() - 20}) {
            const std::string cut = path + ".cut";
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
            const std::string message = error_of(cut);
            EXPECT_NE(message.find("'" + cut + "'"), std::string::npos) << path << " cut to " << keep << ": " << message;
            // The message must run more than 12 characters beyond the path, so quoting the file
            // name alone does not pass.
            EXPECT_GT(message.size(), cut.size() + 12) << message;
        }
    }
}

TEST(formats, limit_and_channel_are_checked_from_the_header) {
    const std::string path = scratch("limit.tif").string();
    write_image(path, random_image(pixel_type::uint8, 30, 20, 4), write_options{});
    read_options options;
    // The image has 30 * 20 = 600 pixels, so 599 is the largest limit that still refuses it.
    options.limit.max_pixels = 599;
    EXPECT_NE(error_of(path, options).find("at most 599 pixels"), std::string::npos);
    // Resetting the options lifts the pixel limit, which would otherwise still refuse the file.
    // The gray image has channel 0 alone, so 1 is the first that does not exist.
    options = {};
    options.channel = 1;
    EXPECT_NE(error_of(path, options).find("--channel 1 does not exist"), std::string::npos);
}

}  // namespace
}  // namespace tool
