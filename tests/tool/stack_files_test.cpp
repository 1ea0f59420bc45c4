// SPDX-License-Identifier: BSD-3-Clause
// Multi-page TIFFs as volumes: round trips through the writer and libtiff, ImageJ descriptions kept
// and checked, and hostile stacks (unequal pages, truncated pages, absurd page counts, directory
// chains that loop) refused with the page named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include "image_files.hpp"
#include "stack_order.hpp"
#include "tool_error.hpp"

namespace tool {
namespace {

// Writes the contents under a folder of this process and returns the full path. An existing file
// of that name is replaced, which lets the loops below reuse one name.
std::string scratch(const std::string &name, const std::string &contents) {
    const auto folder = std::filesystem::temp_directory_path() / ("zrmorphop-stacks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the path is used. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

read_options volume_options() {
    read_options options;
    options.volume = true;
    return options;
}

// Returns the message of a refusal, or an empty string if the file was read. An exception of
// another type is not caught and fails the test that called this.
std::string error_of(const std::string &path, const read_options &options = volume_options()) {
    try {
        read_image(path, options);
    } catch (const tool_error &error) {
        return error.what();
    }
    return "";
}

// A volume whose samples differ from plane to plane and row to row, in the type's whole range.
image sample_volume(int64_t width, int64_t height, int64_t depth, pixel_type type) {
    image volume(width, height, type, depth);
    // Seeded by the sizes, so a failing case can be repeated with the same samples.
    std::mt19937 random(unsigned(width * 131 + height * 17 + depth));
    with_type(type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        T *pixels = volume.pixels<T>();
        for (size_t k = 0; k < volume.pixel_count(); ++k) {
            // Whole numbers from -1000 to 1000 are scaled by a power of two from 1/8 to 8, which a
            // float holds exactly: a draw that gives 1 at k = 0 becomes 0.125. No NaN arises.
            // Integer types take the low bits of the draw.
            if constexpr (std::is_floating_point_v<T>) pixels[k] = std::ldexp(float(random() % 2001) - 1000, int(k % 7) - 3);
            else pixels[k] = T(random());
        }
        return 0;
    });
    return volume;
}

// The pages of a TIFF as libtiff reads them, independently of the tool's reader.
struct tiff_pages {
    std::vector<image> planes;
    std::string description;  // of the first page
};

// The sample type comes from the caller and is not checked against the file, so it must be the
// type the file was written with: the rows are sized by it.
tiff_pages read_with_libtiff(const std::string &path, pixel_type type) {
    tiff_pages pages;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    // No pages are returned if the file cannot be opened, which the caller's check of the page
    // count then reports.
    if (!tif) return pages;
    do {
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        char *text = nullptr;
        // The text belongs to libtiff, so it is copied into a string before the next directory is
        // read. The planes are still empty on the first page only.
        if (pages.planes.empty() && TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1) pages.description = text;
        image plane(width, height, type);
        for (uint32_t y = 0; y < height; ++y) TIFFReadScanline(tif, plane.row(y), y, 0);
        pages.planes.push_back(std::move(plane));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// Each volume is written once and read three ways: by libtiff, by the tool's reader as a volume
// and by that reader as a single page. An error made alike in the tool's writer and reader would
// still show against libtiff.
TEST(stack_files, volumes_round_trip_page_by_page_in_every_type) {
    struct round_trip_case {
        pixel_type type;
        int64_t width, height, depth;
        std::string description;
    };
    // The counts match the 9 planes of the cases that use this text; the other lines are there to
    // show that the description comes back word for word.
    const std::string imagej = "ImageJ=1.54f\nimages=9\nslices=9\nunit=micron\nspacing=0.25\nloop=false\n";
    const round_trip_case cases[] = {
        {pixel_type::uint8, 7, 5, 1, ""},
        {pixel_type::uint8, 1, 1, 2, ""},
        {pixel_type::uint16, 13, 4, 2, ""},
        {pixel_type::real32, 5, 9, 2, ""},
        {pixel_type::uint8, 31, 17, 9, imagej},
        {pixel_type::uint16, 3, 40, 9, imagej},
        {pixel_type::real32, 16, 16, 9, imagej},
        {pixel_type::int16, 6, 6, 70, ""},
    };
    for (const round_trip_case &c : cases) {
        const std::string name = std::string(type_name(c.type)) + "x" + std::to_string(c.depth);
        const image volume = sample_volume(c.width, c.height, c.depth, c.type);
        // The empty file only secures the folder and the path; write_image then replaces it.
        const std::string path = scratch(name + ".tif", "");
        write_options options;
        options.description = c.description;
        write_image(path, volume, options);

        const tiff_pages pages = read_with_libtiff(path, c.type);
        // An assertion, because the loop below indexes the planes up to the expected depth.
        ASSERT_EQ(int64_t(pages.planes.size()), c.depth) << name;
        EXPECT_EQ(pages.description, c.description) << name;
        // Planes follow each other without gaps, so page z starts at z times this size. For uint16
        // at 3x40 a plane is 240 bytes and page 2 starts at byte 480.
        const size_t plane_bytes = volume.row_bytes() * size_t(c.height);
        for (int64_t z = 0; z < c.depth; ++z) {
            ASSERT_EQ(pages.planes[z].width, c.width) << name;
            ASSERT_EQ(pages.planes[z].height, c.height) << name;
            EXPECT_EQ(std::memcmp(pages.planes[z].bytes.data(), volume.bytes.data() + z * plane_bytes, plane_bytes), 0)
                << name << " page " << z;
        }

        const decoded_image read = read_image(path, volume_options());
        EXPECT_EQ(read.pixels.depth, c.depth) << name;
        EXPECT_EQ(int(read.pixels.type), int(c.type)) << name;
        EXPECT_TRUE(read.pixels.bytes == volume.bytes) << name;
        EXPECT_EQ(read.description, c.description) << name;
        // Also holds for the files without a description, whose pages must all count as slices.
        EXPECT_EQ(read.order.slices, c.depth) << name;
        // Without --volume the same file is its first page, as before.
        const decoded_image first = read_image(path, read_options{});
        EXPECT_EQ(first.pixels.depth, 1) << name;
        // Just the first plane's bytes are compared, as the rest of the volume must not have been
        // read.
        EXPECT_EQ(std::memcmp(first.pixels.bytes.data(), volume.bytes.data(), plane_bytes), 0) << name;
    }
}

// The counts in the description have to multiply to the number of pages; a count that is not given
// is 1, and if none is given the pages are slices.
TEST(stack_files, imagej_counts_give_the_plane_order_or_are_refused) {
    struct order_case {
        const char *description;
        int64_t pages;
        plane_order order;
        const char *refusal;  // nullptr: accepted
    };
    // The refused counts include 2 * 4 * 2 = 16 against 12 pages, a product of 2 to the power 66,
    // which does not fit 64 bits, and a number too long for any 64-bit integer. The message must
    // show the counts as they were written.
    const order_case cases[] = {
        {"ImageJ=1.54f\nimages=12\nslices=12\n", 12, {1, 12, 1}, nullptr},
        {"ImageJ=1.54f\nimages=12\nchannels=2\nslices=3\nframes=2\nhyperstack=true\n", 12, {2, 3, 2}, nullptr},
        {"ImageJ=1.54f\nimages=6\nframes=6\n", 6, {1, 1, 6}, nullptr},
        {"ImageJ=1.54f\n", 4, {1, 4, 1}, nullptr},
        {"ImageJ=1.54f\nimages=1000000000\nslices=1000000000\n", 3, {}, "images=1000000000 but the file has 3"},
        {"ImageJ=1.54f\nimages=12\nchannels=2\nslices=4\nframes=2\n", 12, {}, "channels=2 slices=4 frames=2"},
        {"ImageJ=1.54f\nimages=8\nchannels=4294967296\nslices=4294967296\nframes=4\n", 8, {}, "channels=4294967296"},
        {"ImageJ=1.54f\nimages=4\nslices=-4\n", 4, {}, "slices=-4"},
        {"ImageJ=1.54f\nimages=99999999999999999999999\n", 4, {}, "images=99999999999999999999999"},
    };
    for (const order_case &c : cases) {
        try {
            const plane_order order = imagej_order("stack.tif", c.description, c.pages);
            // If nothing was thrown for a case that expects a refusal, this comparison is the one
            // that fails.
            EXPECT_EQ(c.refusal, nullptr) << c.description;
            EXPECT_EQ(order.channels, c.order.channels) << c.description;
            EXPECT_EQ(order.slices, c.order.slices) << c.description;
            EXPECT_EQ(order.frames, c.order.frames) << c.description;
        } catch (const tool_error &error) {
            // Has to come before the search below, which would otherwise be given a null pointer.
            ASSERT_NE(c.refusal, nullptr) << c.description << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("'stack.tif'"), std::string::npos) << error.what();
        }
    }
}

// An order is accepted if its planes run through channels, then slices, then frames; dimensions of
// size one may stand anywhere.
TEST(stack_files, ome_counts_and_order_give_the_plane_order_or_are_refused) {
    struct order_case {
        std::string pixels;  // the Pixels element's attributes
        int64_t pages;
        plane_order order;
        const char *refusal;  // nullptr: accepted
    };
    // XYZCT passes with SizeC 1 but not with 2, where the slices would run fastest. In the case
    // with SizeC 3, Z and T alone account for the 6 pages, so the channels are samples within a
    // page and the order has one channel.
    const order_case cases[] = {
        {"DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"4\"", 24, {2, 3, 4}, nullptr},
        {"DimensionOrder=\"XYZCT\" SizeC=\"1\" SizeZ=\"5\" SizeT=\"2\"", 10, {1, 5, 2}, nullptr},
        {"DimensionOrder=\"XYTZC\" SizeC=\"3\" SizeZ=\"6\" SizeT=\"1\"", 6, {1, 6, 1}, nullptr},  // RGB samples
        {"DimensionOrder=\"XYZCT\" SizeC=\"2\" SizeZ=\"3\"", 6, {}, "orders its planes XYZCT"},
        {"DimensionOrder=\"XYCTZ\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"2\"", 12, {}, "orders its planes XYCTZ"},
        {"DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"4\"", 20, {}, "which is not its 20 page(s)"},
        {"DimensionOrder=\"XYCZT\" SizeZ=\"99999999999999999999\"", 4, {}, "SizeZ=\"99999999999999999999\""},
    };
    for (const order_case &c : cases) {
        const std::string xml = "<?xml version=\"1.0\"?><OME><Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" " + c.pixels +
                                " Type=\"uint8\"><TiffData/></Pixels></Image></OME>";
        try {
            const plane_order order = ome_order("stack.ome.tif", xml, c.pages);
            EXPECT_EQ(c.refusal, nullptr) << c.pixels;
            EXPECT_EQ(order.channels, c.order.channels) << c.pixels;
            EXPECT_EQ(order.slices, c.order.slices) << c.pixels;
            EXPECT_EQ(order.frames, c.order.frames) << c.pixels;
        } catch (const tool_error &error) {
            ASSERT_NE(c.refusal, nullptr) << c.pixels << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
        }
    }
    // Two images of 2 planes add up to the 4 pages given, so the refusal is due to the second
    // image and not to a wrong count.
    const std::string two = "<OME><Image><Pixels SizeZ=\"2\"></Pixels></Image><Image><Pixels SizeZ=\"2\"></Pixels></Image></OME>";
    EXPECT_THROW(ome_order("two.ome.tif", two, 4), tool_error);
}

// Classic little-endian TIFF stacks made by hand: each page's pixels, then its directory.
struct stack_page {
    // The defaults make a page of 4 * 3 * 1 = 12 bytes, the size that the offsets in the cases
    // below are worked out from.
    uint32_t width = 4, height = 3;
    uint16_t bits = 8, samples = 1;
    std::string description;  // empty: none
    int64_t pixel_offset = -1;  // -1: where the pixels are written; otherwise this offset
    bool deflated = false;      // true: deflate compression, and 16 bytes where the pixels' stream would be
};

// Lowest byte first: 258 (0x0102) in two bytes is 0x02, 0x01. Higher bytes that do not fit are
// dropped.
std::string little_endian(uint64_t value, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out += char(value >> (8 * k));
    return out;
}

// next[k]: the page whose directory follows page k's (-1: none, -2: an offset past the file's end);
// empty: each page then the next.
std::string tiff_stack(const std::vector<stack_page> &pages, std::vector<int> next = {}) {
    // The default chain for three pages is {1, 2, -1}.
    if (next.empty())
        for (size_t k = 0; k < pages.size(); ++k) next.push_back(k + 1 < pages.size() ? int(k + 1) : -1);
    // Pass 1 places everything; pass 2 writes it with the directories' offsets known.
    std::vector<size_t> pixel_at(pages.size()), directory_at(pages.size());
    std::string file;
    // In the first pass the offsets of later directories are still 0. As each offset takes four
    // bytes whatever its value, both passes give the same layout and the places found in the first
    // are right in the second.
    for (int pass = 0; pass < 2; ++pass) {
        // The 8-byte header: byte order, the number 42 and the first directory's offset. The zero
        // byte is added separately because a literal would end there. At least one page is needed.
        file = "II*" + std::string(1, '\0') + little_endian(directory_at[0], 4);
        for (size_t k = 0; k < pages.size(); ++k) {
            const stack_page &p = pages[k];
            // A deflated page stores 16 bytes whatever size it declares, which keeps files with
            // huge pages small. Twelve-bit samples take 4 * 3 * 12 / 8 = 18 bytes.
            const size_t bytes = p.deflated ? 16 : size_t(p.width) * p.height * p.samples * p.bits / 8;
            pixel_at[k] = file.size();
            // Byte i of page k is k * 40 + i, cut to 8 bits, so pages can be told apart; the check
            // of the sound stacks at the end relies on it.
            for (size_t i = 0; i < bytes; ++i) file += char(k * 40 + i);
            // TIFF wants directories and values at even offsets.
            if (file.size() % 2) file += '\0';
            // The terminating zero is part of a TIFF text and of its count.
            const std::string text = p.description.empty() ? "" : p.description + '\0';
            const size_t text_at = file.size();
            file += text;
            if (file.size() % 2) file += '\0';
            directory_at[k] = file.size();
            struct entry {
                uint16_t tag, type;
                uint32_t count, value;
            };
            const uint32_t offset = uint32_t(p.pixel_offset >= 0 ? size_t(p.pixel_offset) : pixel_at[k]);
            // Entries must be in ascending order of their tags, which is why the description, 270,
            // goes in between these and the ones from 273 on.
            std::vector<entry> entries = {{256, 4, 1, p.width}, {257, 4, 1, p.height}, {258, 3, 1, p.bits},
                                          {259, 3, 1, p.deflated ? 8u : 1u}, {262, 3, 1, 1}};
            // The value is written as an offset. TIFF keeps texts of up to 4 bytes, the zero
            // included, in the entry itself, so a description needs at least 4 characters here.
            if (!text.empty()) entries.push_back({270, 2, uint32_t(text.size()), uint32_t(text_at)});
            entries.insert(entries.end(), {{273, 4, 1, offset}, {277, 3, 1, p.samples}, {278, 4, 1, p.height},
                                           {279, 4, 1, uint32_t(bytes)}});
            // Two samples need two bit counts, packed into the entry's four bytes: 8 and 8 give
            // 0x00080008. Index 2 is tag 258 in the list above, so a new entry before it would
            // break this.
            if (p.samples == 2) entries[2] = {258, 3, 2, uint32_t(p.bits) | uint32_t(p.bits) << 16};
            file += little_endian(entries.size(), 2);
            for (const entry &e : entries)
                file += little_endian(e.tag, 2) + little_endian(e.type, 2) + little_endian(e.count, 4) +
                        little_endian(e.value, 4);
            // An offset of 0 ends a chain. Any page may be named as the next, an earlier one too,
            // which is how the loops are made.
            const size_t following = next[k] == -1 ? 0 : next[k] == -2 ? 1u << 30 : directory_at[size_t(next[k])];
            file += little_endian(following, 4);
        }
    }
    return file;
}

std::vector<stack_page> equal_pages(size_t count) { return std::vector<stack_page>(count); }

TEST(stack_files, hostile_stacks_are_refused_with_the_page_named) {
    struct hostile_case {
        const char *name;
        std::string contents;
        uint64_t max_pixels;  // 0: the default limit
        std::vector<const char *> reasons;  // each in the message
    };
    // The pages are taken by value, so a case changes one page of its own copy and leaves the
    // others equal.
    auto changed = [](std::vector<stack_page> pages, size_t k, auto change) {
        change(pages[k]);
        return pages;
    };
    // Two pages take 8 + 2 * (12 + 2 + 9 * 12 + 4) = 260 bytes. Pixels at 255 then have 5 bytes
    // left before the end, and moving the offset does not alter the file's size.
    const size_t sound_size = tiff_stack(equal_pages(2)).size();
    const std::string imagej_absurd = "ImageJ=1.54f\nimages=4000000000\nslices=4000000000\n";
    // The limits are crossed at a known page: with 120 pixels allowed, ten pages of 12 just fit
    // and the eleventh makes 132. The cut file has 386 - 30 bytes, which removes the last
    // directory's link, two whole entries and part of a third.
    const hostile_case cases[] = {
        {"a page less tall", tiff_stack(changed(equal_pages(3), 2, [](stack_page &p) { p.height = 2; })), 0,
         {"page 2 is 4x2 and page 0 4x3", "must match"}},
        {"a page wider", tiff_stack(changed(equal_pages(4), 1, [](stack_page &p) { p.width = 5; })), 0,
         {"page 1 is 5x3"}},
        {"a page of 16-bit samples", tiff_stack(changed(equal_pages(3), 1, [](stack_page &p) { p.bits = 16; })), 0,
         {"page 1 holds 1 sample(s) of uint16 and page 0 1 sample(s) of uint8"}},
        {"a page of two samples", tiff_stack(changed(equal_pages(2), 1, [](stack_page &p) { p.samples = 2; })), 0,
         {"page 1 holds 2 sample(s)"}},
        {"a page of 12-bit samples", tiff_stack(changed(equal_pages(3), 2, [](stack_page &p) { p.bits = 12; })), 0,
         {"page 2 12-bit unsigned samples are not supported"}},
        {"a page whose pixels lie past the end", tiff_stack(changed(equal_pages(3), 2, [](stack_page &p) {
             // Far beyond the file, which has 386 bytes.
             p.pixel_offset = 1 << 20;
         })), 0, {"page 2 row 0 cannot be decoded"}},
        {"a page whose pixels the file cuts", tiff_stack(changed(equal_pages(2), 1, [&](stack_page &p) {
             p.pixel_offset = int64_t(sound_size) - 5;  // 5 of its 12 bytes
         })), 0, {"page 1 pixel data cannot be located"}},
        {"a file cut in the last page's directory", tiff_stack(equal_pages(3)).substr(0, 3 * (12 + 2 + 9 * 12 + 4) + 8 - 30),
         0, {"page 2 cannot be read"}},
        {"ImageJ images beyond the pages", tiff_stack(changed(equal_pages(3), 0, [&](stack_page &p) {
             // Set on page 0, since the description is taken from the first page.
             p.description = imagej_absurd;
         })), 0, {"images=4000000000 but the file has 3 page(s)"}},
        {"more pages than the limit", tiff_stack(equal_pages(40)), 4 * 3 * 10,
         {"is 4x3x11 (132 pixels); at most 120 pixels are accepted"}},
        {"pages declaring 16384x16384 each", tiff_stack(std::vector<stack_page>(9, [] {
             stack_page huge;
             // One page declares 268435456 pixels, so four reach the default limit of 1073741824
             // exactly and the fifth exceeds it. The refusal therefore comes before the ninth page
             // is counted.
             huge.width = huge.height = 16384;
             huge.deflated = true;
             return huge;
         }())), 0, {"is 16384x16384x5 (1342177280 pixels); at most 1073741824 pixels are accepted"}},
        {"a chain looping back to page 0", tiff_stack(equal_pages(3), {1, 2, 0}), 0, {"page 2 links back to an earlier page"}},
        {"a page that is its own next", tiff_stack(equal_pages(2), {1, 1}), 0, {"page 1 links back"}},
        {"a next page past the end", tiff_stack(equal_pages(2), {1, -2}), 0, {"page 2 cannot be read"}},
    };
    for (const hostile_case &c : cases) {
        const std::string path = scratch("hostile.tif", c.contents);
        read_options options = volume_options();
        // A case with 0 keeps the default limit of the options.
        if (c.max_pixels) options.limit.max_pixels = c.max_pixels;
        const std::string message = error_of(path, options);
        // Also fails when the stack was accepted, because the message is then empty.
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << c.name << ": " << message;
        for (const char *reason : c.reasons) EXPECT_NE(message.find(reason), std::string::npos) << c.name << ": " << message;
    }
    // The same builder's sound stacks load, so that each refusal above is the change it names.
    for (size_t pages : {1, 2, 40}) {
        const std::string path = scratch("sound.tif", tiff_stack(equal_pages(pages)));
        EXPECT_EQ(error_of(path), "") << pages << " pages";
        const image read = read_image(path, volume_options()).pixels;
        EXPECT_EQ(read.depth, int64_t(pages));
        // The last sample of the last page, byte 11 in the builder's pattern. With 40 pages it is
        // 39 * 40 + 11 = 1571, which is 35 in 8 bits.
        EXPECT_EQ(read.row(read.rows() - 1)[3], uint8_t((pages - 1) * 40 + 11));
    }
}

}  // namespace
}  // namespace tool
