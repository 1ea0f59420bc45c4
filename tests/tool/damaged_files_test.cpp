// SPDX-License-Identifier: BSD-3-Clause
// Files that hold less than they declare: PNG streams that end early, TIFF strip and tile tables that
// do not match the image, and tiny files declaring huge images, whose reading must cost little memory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <jpeglib.h>
#include <zlib.h>

#include "image_files.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// Builds PNG, TIFF and JPEG files in memory, saves them through scratch into a per-process
// temporary folder and hands them to read_image. Sound files are compared pixel by pixel with
// sample_at, the formula the PNG and TIFF builders fill their pixels from. Damaged files must
// raise a tool_error, whose text the tests search for the path and the reason. The memory test
// reads each file in a forked child, so that the peak it measures belongs to that file. Cases
// reuse file names, so a file has to be read before the next case replaces it.
std::string scratch(const std::string &name, const std::string &contents) {
    const auto folder = std::filesystem::temp_directory_path() / ("zrmorphop-damaged-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// An empty result means the file loaded. The callers search it for the quoted path, so an
// unexpected success fails their checks. Exceptions of other types pass through to the test
// framework.
std::string error_of(const std::string &path) {
    try {
        read_image(path, read_options{});
    } catch (const tool_error &error) {
        return error.what();
    }
    return "";
}

std::string big_endian(uint32_t value) {
    // The braces build the string from a list of four characters, so zero bytes are kept and the
    // length is 4 whatever the value: 10 gives 00 00 00 0A. PNG stores its integers in this order.
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string deflated(const std::string &raw) {
    // size goes in as the room available and comes back as the bytes used. compressBound gives the
    // worst case, so compress2 cannot run out of room, and the resize below drops the unused tail.
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(raw.data()), raw.size(), 9);
    out.resize(size);
    return out;
}

// PNG files made by hand, so that the compressed stream can end cleanly anywhere.
std::string png_chunk(const std::string &type, const std::string &data) {
    // The checksum covers the type and the data but not the length, so these two are joined first
    // and the length is put in front afterwards.
    const std::string body = type + data;
    return big_endian(uint32_t(data.size())) + body +
           big_endian(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

std::string png_file(uint32_t width, uint32_t height, int depth, bool interlaced, const std::string &raw,
                     const std::string &padding = "") {
    // The leftmost operand is a string, so every + appends one byte. The result is the 13 bytes
    // IHDR requires: 4 + 4 for the size, then depth, colour type 0 (gray), compression, filter and
    // interlace.
    const std::string header = big_endian(width) + big_endian(height) + char(depth) + '\0' + '\0' + '\0' + char(interlaced);
    // raw is compressed as given, without comparing its length with the declared size; the tests
    // rely on this to make a valid zlib stream that holds too few rows. The lower-case first
    // letter of prVt marks the chunk as ancillary, so a decoder that does not know it may skip it.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           (padding.empty() ? "" : png_chunk("prVt", padding)) + png_chunk("IDAT", deflated(raw)) + png_chunk("IEND", "");
}

// The Adam7 passes: first column and row, and the steps between them.
const int pass_x0[7] = {0, 4, 0, 2, 0, 1, 0}, pass_dx[7] = {8, 8, 4, 4, 2, 2, 1};
// Read the four tables by the same index: entry 5 starts at column 1, row 0 and steps by 2 both
// ways, which gives the odd columns of the even rows.
const int pass_y0[7] = {0, 0, 4, 0, 2, 0, 1}, pass_dy[7] = {8, 8, 8, 4, 4, 2, 2};

// Neighbours differ by 7 across and 13 down, so a shifted or transposed read shows up. The sum
// wraps at 256: sample_at(32, 16) is 433, stored as 177.
uint8_t sample_at(int x, int y) { return uint8_t(x * 7 + y * 13 + 1); }

// The filtered rows (filter 0) of an 8-bit gray image of sample_at, pass by pass when interlaced;
// ends[k] is where the k-th pass (or row) ends.
std::string gray_rows(int width, int height, bool interlaced, std::vector<size_t> *ends = nullptr) {
    std::string raw;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        // Without interlacing the single pass starts at 0 and steps by 1, so the same loops
        // produce the plain rows.
        const int x0 = interlaced ? pass_x0[pass] : 0, dx = interlaced ? pass_dx[pass] : 1;
        const int y0 = interlaced ? pass_y0[pass] : 0, dy = interlaced ? pass_dy[pass] : 1;
        if (x0 >= width) continue;  // a pass without columns has no rows either
        for (int y = y0; y < height; y += dy) {
            // Each row starts with its filter byte and so takes one byte more than its pixels: 9
            // bytes at width 8, which puts ends[2] at 27.
            raw += '\0';
            for (int x = x0; x < width; x += dx) raw += char(sample_at(x, y));
            if (ends && !interlaced) ends->push_back(raw.size());
        }
        // A pass with columns but no rows still adds an entry, equal to the one before it. A pass
        // without columns was skipped above and adds none, so an index into ends matches the pass
        // number only when the image is at least 5 wide.
        if (ends && interlaced) ends->push_back(raw.size());
    }
    return raw;
}

TEST(damaged_files, interlaced_and_progressive_png_read_whole) {
    // The small sizes leave interlace passes empty: at 1x1 only the first holds a pixel. 9x10 and
    // 33x17 use all seven and end partway through an 8x8 block.
    for (bool interlaced : {false, true})
        for (auto [width, height] : {std::pair{1, 1}, {2, 3}, {5, 1}, {1, 9}, {9, 10}, {33, 17}}) {
            const std::string path = scratch("whole.png", png_file(width, height, 8, interlaced, gray_rows(width, height, interlaced)));
            const image read = read_image(path, read_options{}).pixels;
            ASSERT_EQ(read.width, width);
            ASSERT_EQ(read.height, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(read.row(y)[x], sample_at(x, y)) << width << "x" << height << " at " << x << "," << y;
        }
}

TEST(damaged_files, png_whose_stream_ends_early_is_refused) {
    struct short_case {
        const char *name;
        int width, height;
        bool interlaced;
        int kept;  // rows (or passes, interlaced) in the stream, which then ends cleanly
    };
    const short_case cases[] = {
        {"three of ten rows", 8, 10, false, 3},
        {"all but the last row", 8, 10, false, 9},
        {"no row", 8, 10, false, 0},
        {"five of seven passes", 8, 10, true, 5},
        {"all but the last pass", 33, 17, true, 6},
    };
    for (const short_case &c : cases) {
        std::vector<size_t> ends;
        const std::string raw = gray_rows(c.width, c.height, c.interlaced, &ends);
        // kept counts from 1 and ends from 0, and zero is handled apart because it has no entry.
        // Three rows at width 8 keep 27 of 90 bytes; five passes of the 8x10 image keep 30 of 100.
        const std::string kept = raw.substr(0, c.kept ? ends[c.kept - 1] : 0);
        const std::string path = scratch("short.png", png_file(c.width, c.height, 8, c.interlaced, kept));
        const std::string message = error_of(path);
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("pixel data ends before the last row"), std::string::npos) << c.name << ": " << message;
    }
}

// Classic little-endian TIFF made by hand: the pixels at offset 8, then the directory.
struct tiff_entry {
    uint16_t tag, type;  // type 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 12 DOUBLE
    // A double holds every 32-bit integer exactly, so one list type serves the integer types as
    // well as DOUBLE.
    std::vector<double> values;
};

std::string little_endian(uint64_t value, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out += char(value >> (8 * k));
    return out;
}

std::string tiff_file(std::vector<tiff_entry> entries, std::string pixels) {
    // TIFF wants the directory at an even offset, and it follows the pixels directly.
    if (pixels.size() % 2) pixels += '\0';
    // TIFF requires ascending tags, while callers append theirs in any order, such as 270 after
    // 279.
    std::sort(entries.begin(), entries.end(), [](const tiff_entry &a, const tiff_entry &b) { return a.tag < b.tag; });
    // after is the first byte behind the directory: a 2-byte count, 12 bytes per entry and the
    // 4-byte link to the next directory. With 64 pixel bytes and 9 entries, directory is 72 and
    // after is 186.
    const size_t directory = 8 + pixels.size(), after = directory + 2 + 12 * entries.size() + 4;
    std::string head = "II*" + std::string(1, '\0') + little_endian(directory, 4), table = little_endian(entries.size(), 2), rest;
    for (const tiff_entry &e : entries) {
        const int size = e.type == 3 ? 2 : e.type == 4 ? 4 : e.type == 12 ? 8 : 1;
        std::string data;
        for (double v : e.values) {
            uint64_t bits = uint64_t(v);
            if (e.type == 12) std::memcpy(&bits, &v, 8);
            data += little_endian(bits, size);
        }
        table += little_endian(e.tag, 2) + little_endian(e.type, 2) + little_endian(e.values.size(), 4);
        // Values of up to 4 bytes sit in the entry itself, padded at the end. Longer ones go to
        // rest and the entry holds their file offset, so three LONG offsets (12 bytes) are stored
        // outside.
        if (data.size() <= 4) {
            table += data + std::string(4 - data.size(), '\0');
        } else {
            table += little_endian(after + rest.size(), 4);
            rest += data + (data.size() % 2 ? std::string(1, '\0') : "");
        }
    }
    // The zero link ends the chain of directories, so the file has one page. rest must come last,
    // because its offsets were counted from after.
    return head + pixels + table + little_endian(0, 4) + rest;
}

std::vector<double> ascii(const std::string &text) {
    std::vector<double> codes(text.begin(), text.end());
    codes.push_back(0);
    return codes;
}

// An 8x8 8-bit gray image in strips of 3 rows (or 4x4 tiles), each entry given.
std::vector<tiff_entry> gray8_entries(const std::vector<double> &offsets, const std::vector<double> &counts, bool tiled) {
    std::vector<tiff_entry> entries = {{256, 3, {8}}, {257, 3, {8}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}}};
    if (tiled) {
        entries.insert(entries.end(), {{322, 3, {4}}, {323, 3, {4}}, {324, 4, offsets}, {325, 4, counts}});
    } else {
        entries.insert(entries.end(), {{273, 4, offsets}, {278, 3, {3}}, {279, 4, counts}});
    }
    return entries;
}

std::string gray8_pixels(bool tiled) {
    std::string pixels;
    if (!tiled)
        for (int k = 0; k < 64; ++k) pixels += char(sample_at(k % 8, k / 8));
    else
        for (int tile = 0; tile < 4; ++tile)
            for (int k = 0; k < 16; ++k) pixels += char(sample_at(tile % 2 * 4 + k % 4, tile / 2 * 4 + k / 4));
    return pixels;
}

TEST(damaged_files, tiff_layout_warnings_fail_and_other_warnings_do_not) {
    struct layout_case {
        const char *name;
        std::vector<tiff_entry> entries;
        bool tiled;
        const char *refusal;  // nullptr: the file loads
    };
    // The pixels start at offset 8. Eight rows in strips of three make 3, 3 and 2 rows, hence 24,
    // 24 and 16 bytes.
    const std::vector<double> strips = {8, 32, 56}, strip_counts = {24, 24, 16};
    const std::vector<double> tiles = {8, 24, 40, 56}, tile_counts = {16, 16, 16, 16};
    auto with = [](std::vector<tiff_entry> entries, std::vector<tiff_entry> more) {
        entries.insert(entries.end(), more.begin(), more.end());
        return entries;
    };
    const layout_case cases[] = {
        {"sound strips", gray8_entries(strips, strip_counts, false), false, nullptr},
        {"one StripOffsets entry for three strips", gray8_entries({8}, strip_counts, false), false, "StripOffsets"},
        {"two StripByteCounts entries for three strips", gray8_entries(strips, {24, 24}, false), false, "StripByteCounts"},
        {"sound tiles", gray8_entries(tiles, tile_counts, true), true, nullptr},
        {"one TileOffsets entry for four tiles", gray8_entries({8}, tile_counts, true), true, "TileOffsets"},
        {"an ImageJ stack's private tags", with(gray8_entries(strips, strip_counts, false),
             {{270, 2, ascii("ImageJ=1.54f\nimages=1\n")}, {50838, 4, {4, 6}}, {50839, 1, {73, 74, 73, 74, 1, 2, 3, 4, 5, 6}}}),
         false, nullptr},
        {"GeoTIFF tags", with(gray8_entries(strips, strip_counts, false),
             {{33550, 12, {0.5, 0.5, 0}}, {33922, 12, {0, 0, 0, 350000.5, 5400000.25, 0}},
              {34735, 3, {1, 1, 0, 2, 1024, 0, 1, 1, 1025, 0, 1, 1}}}),
         false, nullptr},
    };
    for (const layout_case &c : cases) {
        const std::string path = scratch("layout.tif", tiff_file(c.entries, gray8_pixels(c.tiled)));
        if (c.refusal) {
            const std::string message = error_of(path);
            EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
            continue;
        }
        // Catching here reports a refused sound file under its case name and lets the remaining
        // cases run, whereas a failed ASSERT ends the whole test.
        try {
            const image read = read_image(path, read_options{}).pixels;
            ASSERT_EQ(read.width, 8);
            ASSERT_EQ(read.height, 8);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) ASSERT_EQ(read.row(y)[x], sample_at(x, y)) << c.name << " at " << x << "," << y;
        } catch (const tool_error &error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

// A JPEG of 8x8 gray pixels whose frame header then declares side x side, padded with zeros to 2000 bytes.
std::string jpeg_declaring(unsigned side, bool progressive) {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // With a null pointer and size 0 libjpeg allocates the buffer itself and sets both when
    // compression finishes. The caller then owns it, hence the free below.
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    JSAMPROW rows[1] = {row};
    for (int y = 0; y < 8; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<char *>(data), size);
    std::free(data);
    // FF C0 starts a baseline frame header and FF C2 a progressive one. After the marker come 2
    // bytes of length and 1 of precision, so height is at +5 and width at +7, high byte first:
    // 32768 is written as 80 00.
    const size_t frame = file.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    file[frame + 5] = char(side >> 8), file[frame + 6] = char(side);
    file[frame + 7] = char(side >> 8), file[frame + 8] = char(side);
    // The min keeps the unsigned subtraction from wrapping when the file is already longer than
    // 2000 bytes; it then gets no padding.
    return file + std::string(2000 - std::min<size_t>(file.size(), 2000), '\0');
}

// AddressSanitizer keeps shadow memory for every allocation, which a peak then measures as well.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRMORPHOP_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZRMORPHOP_ADDRESS_SANITIZER)
constexpr bool memory_measurable = false;
#else
constexpr bool memory_measurable = true;
#endif

// A reading in a child process: whether it failed with a tool_error, and its peak resident memory.
struct child_reading {
    bool refused;
    long peak_mib;
};

child_reading read_in_child(const std::string &path) {
    // Peak memory is a high-water mark that does not fall again, so readings in one process would
    // hide each other.
    const pid_t child = fork();
    if (child == 0) {
        int status = 3;
        try {
            read_image(path, read_options{});
            status = 0;
        } catch (const tool_error &) {
            status = 1;
        } catch (...) {
            status = 2;
        }
        // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
        // and keeps the child from running on into the remaining tests.
        _exit(status);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // A child killed by a signal did not exit normally and so does not count as a refusal, nor
    // does status 2 for another exception. Linux gives ru_maxrss in KiB, hence the division.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 1, usage.ru_maxrss / 1024};
}

TEST(damaged_files, tiny_files_declaring_huge_images_cost_little_memory) {
    const std::string nothing_inflated = deflated(std::string(64, '\0'));
    auto deflate_tiff = [&](uint32_t side, bool tiled) {
        // At side 16384 with 32-bit samples the image would take 1 GiB. One strip or tile spans
        // all of it, yet its data inflates cleanly to 64 bytes.
        std::vector<tiff_entry> entries = {{256, 4, {double(side)}}, {257, 4, {double(side)}}, {258, 3, {32}}, {259, 3, {8}},
                                           {262, 3, {1}}, {277, 3, {1}}, {339, 3, {3}}};
        const std::vector<double> offset = {8}, count = {double(nothing_inflated.size())};
        if (tiled) entries.insert(entries.end(), {{322, 4, {double(side)}}, {323, 4, {double(side)}}, {324, 4, offset}, {325, 4, count}});
        else entries.insert(entries.end(), {{273, 4, offset}, {278, 4, {double(side)}}, {279, 4, count}});
        return tiff_file(entries, nothing_inflated);
    };
    const std::string three_rows = gray_rows(32768, 3, false);
    const struct {
        const char *name;
        std::string contents;
    } cases[] = {
        {"huge.tif", deflate_tiff(16384, false)},
        {"huge-tiled.tif", deflate_tiff(16384, true)},
        {"huge16.png", png_file(32768, 32768, 16, false, std::string(3, '\0'))},
        // Padding enough to be the compressed form of the whole image, and rows for only three.
        {"huge-padded.png", png_file(32768, 32768, 8, false, three_rows, std::string(1100000, '\0'))},
        {"huge-interlaced.png", png_file(32768, 32768, 8, true, std::string(3, '\0'))},
        {"huge.jpg", jpeg_declaring(32768, false)},
        {"huge-progressive.jpg", jpeg_declaring(32768, true)},
    };
    for (const auto &c : cases) {
        const child_reading reading = read_in_child(scratch(c.name, c.contents));
        EXPECT_TRUE(reading.refused) << c.name;
        if (memory_measurable) {
            // Each declared image would decode to at least 1 GiB, so a reader that allocates and
            // fills the whole image before noticing the shortage lands far above this bound.
            EXPECT_LT(reading.peak_mib, 64) << c.name << " (" << c.contents.size() << " bytes)";
        }
    }
}

}  // namespace
}  // namespace tool
