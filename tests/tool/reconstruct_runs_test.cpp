// SPDX-License-Identifier: BSD-3-Clause
// zrmorphop reconstruct and fill-holes: images and volumes of every type against a brute-force
// oracle (the geodesic step repeated until nothing changes), refusals that write nothing, a stack's
// round trip, the progress line, the help and the aliases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_files.hpp"
#include "tool_runs.hpp"

namespace {

using namespace tool_test;



// A value's place in the library's order: integers by value, real32 by its bits (-0 below +0, NaNs
// of clear sign above +inf, of set sign below -inf).
int64_t float_key(float v) {
    // memcpy moves the bit pattern without a float conversion, so a NaN's payload and the sign of
    // a zero survive into the key.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Positive values keep their bits as the key. For negative ones the 31 magnitude bits are
    // negated and lowered by one, so that -0.0 (0x80000000) becomes -1 while +0.0 stays 0, and a
    // larger magnitude gives a lower key: -1.0 (0xbf800000) becomes -1065353217.
    return bits & 0x80000000u ? -int64_t(bits & 0x7fffffffu) - 1 : int64_t(bits);
}

// The exact inverse of float_key, for keys that came from it: -1 gives back -0.0 and 0 gives +0.0.
// The int64 maximum that filled() puts in a marker is no such key and has no float.
float key_float(int64_t key) {
    // Adding one before negating undoes float_key's extra step, and the sign bit is then set
    // again.
    const uint32_t bits = key < 0 ? uint32_t(-(key + 1)) | 0x80000000u : uint32_t(key);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// One channel of a volume (or an image, one plane deep) as keys, x fastest, then y, then z.
struct grid {
    // The depth counts the planes of one channel, not the pages of the file: 6 pages with 2
    // channels give a depth of 3.
    int64_t width, height, depth;
    std::vector<int64_t> keys;
    // There is no bounds check here, so callers test the coordinates first. In a 6x5 grid, (1, 2,
    // 3) is element (3 * 5 + 2) * 6 + 1 = 103.
    int64_t &at(int64_t x, int64_t y, int64_t z) { return keys[size_t((z * height + y) * width + x)]; }
};

// Copies one channel out as int64 keys, so that the oracle below needs a single implementation for
// all pixel types. The number of channels must divide the image's depth.
grid channel_of(const tool::image &img, int64_t channels, int64_t c) {
    grid g{img.width, img.height, img.depth / channels, {}};
    const size_t plane = size_t(img.width * img.height);
    // Only the type of the pointer handed to the lambda matters; its value is not read.
    tool::with_type(img.type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        for (int64_t z = 0; z < g.depth; ++z)
            for (size_t k = 0; k < plane; ++k) {
                // Channels vary fastest among the pages: with 2 channels, channel 1 is made of
                // pages 1, 3 and 5.
                const T v = img.pixels<T>()[size_t(z * channels + c) * plane + k];
                // Reals go in by their order key, since comparing NaNs or the two zeros as floats
                // would give no total order.
                if constexpr (std::is_floating_point_v<T>) g.keys.push_back(float_key(v));
                else g.keys.push_back(int64_t(v));
            }
        return 0;
    });
    return g;
}

using offsets = std::vector<std::array<int, 3>>;  // (dx, dy, dz): J(p) takes J(p + offset)

// Lists the offsets including the cell itself: 5 (cross) or 9 (box) in a plane, 7 or 27 in a
// volume.
offsets neighbourhood(bool full, bool three_d) {
    offsets out;
    // Without three_d dz stays 0, so the planes of a volume do not influence each other.
    for (int dz = three_d ? -1 : 0; dz <= (three_d ? 1 : 0); ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (full || std::abs(dx) + std::abs(dy) + std::abs(dz) <= 1) out.push_back({dx, dy, dz});
    return out;
}

// J = min(max of J over the neighbours inside, mask) until nothing changes (by erosion max and min swapped).
grid geodesic(grid j, const grid &mask, const offsets &near, bool dilate) {
    // With a marker on the right side of its mask, a pass moves values one way only and the mask
    // bounds them, so the loop ends. The last pass changes nothing and serves as the proof that
    // the result is stable.
    for (bool changed = true; changed;) {
        changed = false;
        // The pass reads this copy and writes j, so a value travels one neighbour step per pass,
        // whatever the scan order.
        grid before = j;
        for (int64_t z = 0; z < j.depth; ++z)
            for (int64_t y = 0; y < j.height; ++y)
                for (int64_t x = 0; x < j.width; ++x) {
                    int64_t v = before.at(x, y, z);
                    for (const auto &o : near) {
                        const int64_t i = x + o[0], k = y + o[1], l = z + o[2];
                        // Neighbours outside the grid are left out of the maximum or minimum; they
                        // do not count as some border value.
                        if (i < 0 || i >= j.width || k < 0 || k >= j.height || l < 0 || l >= j.depth) continue;
                        v = dilate ? std::max(v, before.at(i, k, l)) : std::min(v, before.at(i, k, l));
                    }
                    // The index is written out because at() is not const and the mask is. It uses
                    // j's sizes, so mask and j must have the same dimensions.
                    const int64_t m = mask.keys[size_t((z * j.height + y) * j.width + x)];
                    // The mask is applied after the neighbours, so the result cannot pass it, even
                    // where the marker did at the start.
                    v = dilate ? std::min(v, m) : std::max(v, m);
                    if (v != j.at(x, y, z)) j.at(x, y, z) = v, changed = true;
                }
    }
    return j;
}

// Hole filling: the image where a neighbour lies outside, the top of the order elsewhere, eroded over the image.
grid filled(const grid &image, const offsets &near) {
    // The copy already holds the right values at the border, so the loop has to raise the inner
    // cells only.
    grid marker = image;
    for (int64_t z = 0; z < image.depth; ++z)
        for (int64_t y = 0; y < image.height; ++y)
            for (int64_t x = 0; x < image.width; ++x) {
                bool border = false;
                for (const auto &o : near) {
                    const int64_t i = x + o[0], k = y + o[1], l = z + o[2];
                    // Which cells are border depends on the element. With offsets (-1, 0) and (1,
                    // 1) on a 19x13 image, (5, 0) is not border though it lies in the first row,
                    // while (5, 12) is, as (6, 13) lies outside. With a 3D cross on a single plane
                    // each cell is border, so the image comes back unchanged.
                    border = border || i < 0 || i >= image.width || k < 0 || k >= image.height || l < 0 || l >= image.depth;
                }
                // This lies above the key of each pixel type, NaNs included. It does not survive
                // the erosion if near holds an offset other than zero: following that offset from
                // a cell ends at a border cell, whose value comes from the image.
                if (!border) marker.at(x, y, z) = std::numeric_limits<int64_t>::max();
            }
    return geodesic(marker, image, near, false);
}

// The generator is seeded by the caller, so equal sizes, type and seed give the same image on each
// run.
tool::image random_image(int64_t w, int64_t h, int64_t d, tool::pixel_type type, unsigned seed) {
    tool::image img(w, h, type, d);
    std::mt19937 random(seed);
    // Few levels, so that plateaus and ties are common; real32 with both zeros, infinities and a NaN.
    const float reals[] = {-INFINITY, -2.5f, -0.0f, 0.0f, 1.5f, 7.0f, INFINITY, NAN};
    tool::with_type(type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        for (size_t k = 0; k < img.pixel_count(); ++k) {
            // Integers take six evenly spaced levels: 0, 42, up to 210 for uint8, and -16384 up to
            // 10921 for int16. A real32 pixel draws this number too but takes its value from a
            // second draw, so removing the line would change the real images.
            const unsigned level = random() % 6;
            if constexpr (std::is_floating_point_v<T>) img.pixels<T>()[k] = reals[random() % 8];
            else img.pixels<T>()[k] = T(std::numeric_limits<T>::lowest() / 2 + T(level) * (std::numeric_limits<T>::max() / 6));
        }
        return 0;
    });
    return img;
}

// A marker from the image: below it (by dilation) or above it (by erosion), equal at random places.
tool::image marker_for(const tool::image &mask, bool below, unsigned seed) {
    // An independent random image is cut to the mask pixel by pixel. Where its value lies on the
    // wrong side it is replaced by the mask's, which is where the equal places come from.
    tool::image marker = random_image(mask.width, mask.height, mask.depth, mask.type, seed);
    tool::with_type(mask.type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        for (size_t k = 0; k < mask.pixel_count(); ++k) {
            T &m = marker.pixels<T>()[k];
            const T s = mask.pixels<T>()[k];
            if constexpr (std::is_floating_point_v<T>) {
                // The cut is made on keys, because std::min and std::max on floats depend on
                // argument order for NaNs and treat -0 and +0 as equal.
                const int64_t a = float_key(m), b = float_key(s);
                m = key_float(below ? std::min(a, b) : std::max(a, b));
            } else {
                m = below ? std::min(m, s) : std::max(m, s);
            }
        }
        return 0;
    });
    return marker;
}

// The counts have to agree with each other and with the file: 2 channels times 3 slices are the 6
// pages of hmask.tif and hseed.tif.
const char *imagej_6 = "ImageJ=1.54f\nimages=6\nchannels=2\nslices=3\nhyperstack=true\n";

// The input files are written once, before the first test of the suite, and shared by all its
// tests. The tests add their own outputs to the same folder, so an input must not be overwritten
// by one of them.
class reconstruct_runs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("zrmorphop-reconstruct-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Writes an image under the shared folder by its bare name, which is also how the command
        // lines below refer to it.
        const auto write = [](const char *name, const tool::image &img, const char *description = "") {
            tool::write_options options;
            options.description = description;
            tool::write_image((folder / name).string(), img, options);
        };
        using tool::pixel_type;
        const tool::image m8 = random_image(23, 17, 1, pixel_type::uint8, 1);
        // Markers made with true lie at or below their mask and suit dilation; those made with
        // false, as for mask16.pgm, lie at or above it and suit erosion.
        write("mask8.png", m8), write("seed8.png", marker_for(m8, true, 2));
        const tool::image m16 = random_image(19, 13, 1, pixel_type::uint16, 3);
        write("mask16.pgm", m16), write("seed16.pgm", marker_for(m16, false, 4));
        // The size is that of seed8.png and only the type differs, so the refusal that uses this
        // file can be about the type alone.
        write("mask16x.pgm", random_image(23, 17, 1, pixel_type::uint16, 3));
        const tool::image i16 = random_image(14, 11, 1, pixel_type::int16, 5);
        write("maski16.tif", i16), write("seedi16.tif", marker_for(i16, true, 6));
        const tool::image f32 = random_image(12, 9, 1, pixel_type::real32, 7);
        write("maskf.tif", f32), write("seedf.tif", marker_for(f32, true, 8));
        const tool::image v8 = random_image(6, 5, 4, pixel_type::uint8, 9);
        // Four planes, 6x5 each, which the cases below read both as a volume and as the first page
        // alone.
        write("vmask.tif", v8), write("vseed.tif", marker_for(v8, true, 10));
        const tool::image h16 = random_image(5, 4, 6, pixel_type::uint16, 11);
        write("hmask.tif", h16, imagej_6), write("hseed.tif", marker_for(h16, false, 12), imagej_6);
        // The same pixels as hmask.tif without the ImageJ description, so that it differs from
        // hseed.tif in its channel layout but not in size or type.
        write("plain6.tif", h16);
        write("small.png", random_image(5, 4, 1, pixel_type::uint8, 13));
        // Neighbours to the left and down-right only: (-1, 0) and (1, 1) from the anchor (1, 0).
        tool::image line(3, 2, pixel_type::uint8);
        // Bytes 0, 1 and 5 of the 3x2 image are (0, 0), (1, 0) and (2, 1); less the anchor (1, 0)
        // they are the offsets (-1, 0), (0, 0) and (1, 1).
        for (int k : {0, 1, 5}) line.bytes[size_t(k)] = 255;
        write("line.png", line);
        // The plane after only: pages 1x1 of 0, 255, 255, anchored at the middle one.
        tool::image after(1, 1, pixel_type::uint8, 3);
        after.bytes[1] = after.bytes[2] = 255;
        write("after.tif", after);
        // An element with no cell set, for the refusal that says it selects nothing. It relies on
        // a new image starting at zero.
        write("blank.png", tool::image(3, 3, pixel_type::uint8));
        // Two walled basins: one closed, one whose wall has a diagonal gap (open to full connectivity only).
        const char *rows[] = {"...........", ".###..###..", ".#.#..#.#..", ".###..##.#.", "........#..", "..........."};
        // The closed basin is the cell (2, 2). The other is (7, 2), whose diagonal neighbour (8,
        // 3) is open and touches the outside at (9, 2), again by a corner only.
        tool::image rooms(11, 6, pixel_type::uint8);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) rooms.bytes[size_t(y * 11 + x)] = rows[y][x] == '#' ? 200 : 0;
        write("rooms.png", rooms);
        // Noise, whose many basins keep the propagation going long after the scans.
        tool::image noise(512, 512, pixel_type::uint8);
        std::mt19937 random(14);
        for (unsigned char &v : noise.bytes) v = static_cast<unsigned char>(random());
        write("noise.png", noise);
        std::ofstream(folder / "notes.txt") << "not an image\n";
        // A sound TIFF is written first and then cut to half its length, so that cut.tif starts
        // like a real file but lacks its end.
        write("whole.tif", m16);
        const auto size = std::filesystem::file_size(folder / "whole.tif");
        std::filesystem::resize_file(folder / "whole.tif", size / 2);
        // The rename leaves no file called whole.tif that is not whole.
        std::filesystem::rename(folder / "whole.tif", folder / "cut.tif");
    }
};

// Without volume the reader returns the first page only, so a caller that wants to check the
// number of pages has to pass true.
tool::decoded_image read_all(const std::string &name, bool volume) {
    tool::read_options options;
    options.volume = volume;
    return tool::read_image((folder / name).string(), options);
}

// Each case runs the tool on files, reads its output back and compares it with the oracle computed
// from the same input files. The comparison is on keys, so a zero of the wrong sign or a changed
// NaN counts as a difference.
TEST_F(reconstruct_runs, results_are_the_brute_force_ones) {
    struct run_case {
        const char *arguments;  // the tool's, after the subcommand
        const char *marker, *mask;  // marker empty: fill-holes of mask
        // The direction the oracle takes. It must agree with --method in the arguments, as nothing
        // derives one from the other; fill-holes cases do not use it.
        bool dilate;
        offsets near;
        // Whether the files are read back as volumes. It is not the same as --volume: the
        // after.tif case has three planes in its element and is expected to work on the whole
        // stack without that option.
        bool volume;
        // Each channel is expected to be reconstructed on its own, with no values passing between
        // channels.
        int64_t channels;
    };
    const offsets box2 = neighbourhood(true, false), cross2 = neighbourhood(false, false);
    const offsets box3 = neighbourhood(true, true), cross3 = neighbourhood(false, true);
    // Written by hand to match line.png and after.tif from SetUpTestSuite; a change to either file
    // has to be made here too.
    const offsets line = {{0, 0, 0}, {-1, 0, 0}, {1, 1, 0}}, after = {{0, 0, 0}, {0, 0, 1}};
    // The cases without --connectivity also fix the defaults: the full box for reconstruct and the
    // cross for fill-holes, in a plane as in a volume.
    const run_case cases[] = {
        {"reconstruct seed8.png mask8.png out.png", "seed8.png", "mask8.png", true, box2, false, 1},
        {"reconstruct seed8.png mask8.png out.png --connectivity 1", "seed8.png", "mask8.png", true, cross2, false, 1},
        {"reconstruct seed8.png mask8.png out.png --mask-element line.png", "seed8.png", "mask8.png", true, line, false, 1},
        {"reconstruct seed16.pgm mask16.pgm out.pgm --method erosion", "seed16.pgm", "mask16.pgm", false, box2, false, 1},
        {"reconstruct seedi16.tif maski16.tif out.tif --connectivity 1", "seedi16.tif", "maski16.tif", true, cross2, false, 1},
        {"reconstruct seedf.tif maskf.tif out.tif", "seedf.tif", "maskf.tif", true, box2, false, 1},
        {"reconstruct vseed.tif vmask.tif out.tif --volume --connectivity 1", "vseed.tif", "vmask.tif", true, cross3, true, 1},
        {"reconstruct vseed.tif vmask.tif out.tif --volume", "vseed.tif", "vmask.tif", true, box3, true, 1},
        {"reconstruct vseed.tif vmask.tif out.tif", "vseed.tif", "vmask.tif", true, box2, false, 1},
        {"reconstruct vseed.tif vmask.tif out.tif --mask-element after.tif", "vseed.tif", "vmask.tif", true, after, true, 1},
        {"reconstruct hseed.tif hmask.tif out.tif --volume --method erosion --connectivity 1", "hseed.tif", "hmask.tif",
         false, cross3, true, 2},
        {"fill-holes mask8.png out.png", "", "mask8.png", false, cross2, false, 1},
        {"fill-holes mask8.png out.png --connectivity full", "", "mask8.png", false, box2, false, 1},
        {"fill-holes rooms.png out.png", "", "rooms.png", false, cross2, false, 1},
        {"fill-holes rooms.png out.png --connectivity full", "", "rooms.png", false, box2, false, 1},
        {"fill-holes mask16.pgm out.pgm --mask-element line.png", "", "mask16.pgm", false, line, false, 1},
        {"fill-holes maski16.tif out.tif --connectivity full", "", "maski16.tif", false, box2, false, 1},
        {"fill-holes maskf.tif out.tif", "", "maskf.tif", false, cross2, false, 1},
        {"fill-holes vmask.tif out.tif --volume", "", "vmask.tif", false, cross3, true, 1},
        {"fill-holes mask8.png out.tif --volume", "", "mask8.png", false, cross3, true, 1},
        {"fill_holes hmask.tif out.tif --volume --connectivity full", "", "hmask.tif", false, box3, true, 2},
    };
    for (const run_case &c : cases) {
        const outcome done = run(std::string(c.arguments) + " -q");
        ASSERT_EQ(done.status, 0) << c.arguments << ": " << done.output;
        EXPECT_EQ(done.output, "") << c.arguments;
        const std::string arguments = c.arguments;
        // Finds the output's name behind the space. For "fill-holes mask16.pgm out.pgm
        // --mask-element line.png" at is 22 and the next space is at 29, which gives "out.pgm". If
        // no space follows, the count is huge and substr stops at the end of the string.
        const size_t at = arguments.find(" out.") + 1;
        const std::string output = arguments.substr(at, arguments.find(' ', at) - at);
        const tool::decoded_image mask = read_all(c.mask, c.volume), out = read_all(output, c.volume);
        // Checked before the grids are built, since channel_of derives its depth from the number
        // of pages.
        ASSERT_EQ(out.pixels.depth, mask.pixels.depth) << c.arguments;
        ASSERT_EQ(int(out.pixels.type), int(mask.pixels.type)) << c.arguments;
        EXPECT_EQ(out.description, mask.description) << c.arguments;
        for (int64_t channel = 0; channel < c.channels; ++channel) {
            const grid m = channel_of(mask.pixels, c.channels, channel);
            // An empty marker name, seen by its first character being the terminator, selects the
            // hole-filling oracle.
            const grid expected = *c.marker ? geodesic(channel_of(read_all(c.marker, c.volume).pixels, c.channels, channel),
                                                       m, c.near, c.dilate)
                                            : filled(m, c.near);
            const grid got = channel_of(out.pixels, c.channels, channel);
            // An assertion rather than an expectation, because the loop below indexes both vectors
            // with one counter.
            ASSERT_EQ(got.keys.size(), expected.keys.size()) << c.arguments;
            for (size_t k = 0; k < got.keys.size(); ++k)
                if (got.keys[k] != expected.keys[k]) {
                    // One message per channel is enough; the first wrong key is reported and the
                    // rest of the channel is skipped.
                    ADD_FAILURE() << c.arguments << " channel " << channel << " at " << k << ": key " << got.keys[k]
                                  << " instead of " << expected.keys[k];
                    break;
                }
        }
    }
    // The closed basin fills with either neighbourhood, the one with a diagonal gap only with cross neighbours.
    ASSERT_EQ(run("fill-holes rooms.png cross.png -q").status, 0);
    ASSERT_EQ(run("fill-holes rooms.png --connectivity full full.png -q").status, 0);
    const tool::image cross = read_all("cross.png", false).pixels, full = read_all("full.png", false).pixels;
    // Cell (2, 2) lies inside the closed basin and rises to the wall's value of 200. Cell (7, 2)
    // below is in the basin with the gap: there the 0 from outside comes in through (8, 3) when
    // diagonals count.
    EXPECT_EQ(int(cross.bytes[2 * 11 + 2]), 200);
    EXPECT_EQ(int(full.bytes[2 * 11 + 2]), 200);
    EXPECT_EQ(int(cross.bytes[2 * 11 + 7]), 200);
    EXPECT_EQ(int(full.bytes[2 * 11 + 7]), 0);
}

// The expected status is 2 where the command line itself is at fault or asks for an output the
// format cannot hold, and 1 where the input files, a limit or the writing stop the run.
TEST_F(reconstruct_runs, refusals_have_their_status_and_one_line_and_write_nothing) {
    // The pixel limits are one below what is needed: mask8.png has 23 * 17 = 391 pixels and
    // vmask.tif 6 * 5 * 4 = 120. The case with mask8.png and seed8.png swapped uses the usual pair
    // the wrong way round, which puts the marker above its mask.
    const error_case cases[] = {
        {"reconstruct seed8.png mask16x.pgm out.tif", 1,
         "marker 'seed8.png' is 23x17 uint8 and mask 'mask16x.pgm' 23x17 uint16: a reconstruction needs them of one type"},
        {"reconstruct seed8.png small.png out.png", 1, "marker 'seed8.png' is 23x17 uint8 and mask 'small.png' 5x4 uint8"},
        {"reconstruct vseed.tif mask8.png out.tif --volume", 1, "marker 'vseed.tif' is 6x5x4 uint8 and mask 'mask8.png' 23x17 uint8"},
        {"reconstruct hseed.tif plain6.tif out.tif --volume", 1,
         "is 5x4x6 uint16 (2 channel(s), 3 slice(s), 1 frame(s)) and mask 'plain6.tif' 5x4x6 uint16:"},
        {"reconstruct mask8.png seed8.png out.png", 1, "marker is above mask somewhere: reconstruction by dilation needs marker <= mask"},
        {"reconstruct seed8.png mask8.png out.png --method erosion", 1, "marker is below mask somewhere"},
        {"reconstruct seed8.png mask8.png out.png --method opening", 2, "unknown method 'opening': choose dilation or erosion"},
        {"reconstruct seed8.png mask8.png out.png --connectivity 2", 2, "unknown connectivity '2'"},
        {"fill-holes mask8.png out.png --connectivity 1 --mask-element line.png", 2, "give one or the other"},
        {"reconstruct seed8.png out.png", 2, "OUTPUT is required"},
        {"reconstruct vseed.tif vmask.tif out.png --volume", 2, "'vseed.tif' is a volume of 4 planes, which 'out.png' cannot hold"},
        {"fill-holes maski16.tif out.png", 2, "int16 results do not fit the range of 'out.png'"},
        {"fill-holes maskf.tif out.jpg", 2, "real32 results do not fit the range of 'out.jpg' (JPEG holds uint8)"},
        {"fill-holes vmask.tif out.tif --volume --page 1", 2, "--page reads one page"},
        {"fill-holes mask8.png out.png --threads 2", 2, "--threads"},
        {"fill-hole mask8.png out.png", 2, "did you mean 'fill-holes'?"},
        {"fill-holes notes.txt out.png", 1, "unsupported format"},
        {"fill-holes cut.tif out.tif", 1, "'cut.tif'"},
        {"reconstruct seed8.png missing.png out.png", 1, "cannot open 'missing.png'"},
        {"fill-holes mask8.png out.png --max-pixels 390", 1, "at most 390 pixels"},
        {"fill-holes vmask.tif out.tif --volume --max-pixels 119", 1, "at most 119 pixels"},
        {"fill-holes mask8.png out.png --mask-element blank.png", 1, "selects nothing"},
        {"fill-holes mask8.png no-folder/out.png", 1, "cannot write 'no-folder/out.png'"},
    };
    // Outputs of other tests may already be in the folder, so the check is for a change against
    // this state and not for a missing output file.
    const auto before = folder_files();
    expect_refused(cases, [&](const error_case &c) {
        EXPECT_TRUE(folder_files() == before) << c.arguments << ": the folder changed";
    });
}

TEST_F(reconstruct_runs, stack_round_trip_keeps_pages_values_and_description) {
    // A marker equal to its mask is its own reconstruction: the stack must come back as it was read.
    for (const char *method : {"dilation", "erosion"}) {
        // With equal marker and mask both methods accept the pair, and no step can move a value
        // past the mask, so either must return the input.
        const outcome done = run(std::string("reconstruct hmask.tif hmask.tif same.tif --volume -q --method ") + method);
        ASSERT_EQ(done.status, 0) << done.output;
        const tool::decoded_image in = read_all("hmask.tif", true), out = read_all("same.tif", true);
        EXPECT_EQ(out.pixels.depth, 6) << method;
        EXPECT_EQ(out.description, imagej_6) << method;
        EXPECT_EQ(out.order.channels, 2) << method;
        EXPECT_EQ(out.order.slices, 3) << method;
        EXPECT_TRUE(out.pixels.bytes == in.pixels.bytes) << method;
    }
    // Without --volume only the first page is read, and one page is written.
    ASSERT_EQ(run("fill-holes hmask.tif page.tif -q").status, 0);
    // Read as a volume on purpose: read as a single page, the depth would be 1 however many pages
    // had been written.
    EXPECT_EQ(read_all("page.tif", true).pixels.depth, 1);
}

TEST_F(reconstruct_runs, progress_help_aliases_and_json) {
    // The line ends at the whole count, shown once: the propagation repeats it to the callback.
    const std::pair<const char *, const char *> progress_cases[] = {
        {"fill-holes vmask.tif slow.tif --volume", "zrmorphop: fill-holes: planes "},
        {"reconstruct seed8.png mask8.png slow.png", "zrmorphop: reconstruct: rows "},
        {"fill-holes noise.png slow.png", "zrmorphop: fill-holes: rows "},
    };
    for (const auto &[arguments, start] : progress_cases) {
        const outcome done = run(std::string(arguments) + " --progress-after 0");
        EXPECT_EQ(done.status, 0) << done.output;
        EXPECT_NE(done.output.find(start), std::string::npos) << arguments << ": " << done.output;
        const std::string text = done.output, ending = "(100%)\n";
        // The min keeps the start position within the string when the output is shorter than the 7
        // characters of the ending, where substr would otherwise throw.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending) << arguments << ": " << text;
        size_t wholes = 0;
        // Counts how often the whole count was printed. One more match than expected means that a
        // repeated callback was shown again.
        for (size_t at = text.find("(100%)"); at != std::string::npos; at = text.find("(100%)", at + 1)) ++wholes;
        EXPECT_EQ(wholes, 1u) << arguments << ": " << text.substr(0, 400);
        // With -q the line must stay away even though --progress-after 0 asks for it at once.
        EXPECT_EQ(run(std::string(arguments) + " --progress-after 0 -q").output, "") << arguments;
    }
    for (const char *command : {"reconstruct", "fill-holes"}) {
        const outcome help = run(std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        for (const char *text : {"--connectivity", "--mask-element", "--volume", "binary_fill_holes", "min(dilate(J), mask)"})
            EXPECT_NE(help.output.find(text), std::string::npos) << command << ": " << text;
    }
    EXPECT_NE(run("reconstruct --help").output.find("--method"), std::string::npos);
    // The alias must lead to the same result, so both outputs are compared byte by byte.
    ASSERT_EQ(run("reconstruction seed8.png mask8.png alias.png -q").status, 0);
    ASSERT_EQ(run("reconstruct seed8.png mask8.png name.png -q").status, 0);
    EXPECT_TRUE(read_all("alias.png", false).pixels.bytes == read_all("name.png", false).pixels.bytes);
    // The 7 cells expected below are those of the default 3D cross: the voxel and its six face
    // neighbours. The JSON is expected even with -q.
    const outcome json = run("fill-holes vmask.tif j.tif --volume --json -q");
    ASSERT_EQ(json.status, 0) << json.output;
    for (const char *text : {"\"operation\": \"fill-holes\"", "\"depth\": 4", "\"cells\": 7", "\"threads\": 1"})
        EXPECT_NE(json.output.find(text), std::string::npos) << text << " in " << json.output;
}

// A sanitizer reserves address space far beyond any limit a run could be given.
constexpr bool address_space_limitable = !sanitized;

// The tool's exit status and output under an address-space limit of `mib` MiB.
outcome run_in_address_space(const std::string &arguments, rlim_t mib) {
    int ends[2];
    if (pipe(ends) != 0) return {-2, "no pipe"};
    // The limit is set in a child process, so the test program keeps its own address space
    // unrestricted.
    const pid_t child = fork();
    if (child == 0) {
        // Both output streams go to the pipe. The original descriptors are closed after the copies
        // exist, so that the tool holds the pipe by its streams 1 and 2 alone.
        dup2(ends[1], 1), dup2(ends[1], 2), close(ends[0]), close(ends[1]);
        // The shift turns MiB into bytes: 140 becomes 146800640. Soft and hard limit are equal,
        // and both are kept across the exec.
        const rlimit space{mib << 20, mib << 20};
        if (setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
        // The inner exec replaces the shell by the tool, so the child's exit status is the tool's
        // own.
        const std::string command = "cd '" + folder.string() + "' && exec '" + tool_path + "' " + arguments;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only if the shell could not be started. _exit ends the child without running the
        // test program's exit handlers a second time.
        _exit(127);
    }
    // The parent's copy of the write end has to go before the output is read, or the pipe would
    // not reach its end when the child exits.
    close(ends[1]);
    return collected(child, ends[0]);
}

// A 24 MiB image is read (twice its size with the marker) within 140 MiB, but the library's work,
// 7 bytes per uint8 element (167 MiB), is not: the run fails with nothing written.
TEST_F(reconstruct_runs, out_of_memory_in_the_library_writes_nothing) {
    if (!address_space_limitable) GTEST_SKIP() << "the sanitizer's reservations exceed the limit";
    tool::image large(5000, 5000, tool::pixel_type::uint8);
    // Gives varied values from 0 to 252 without a generator.
    for (size_t k = 0; k < large.bytes.size(); ++k) large.bytes[k] = static_cast<unsigned char>(k * 7 % 253);
    tool::write_image((folder / "large.pgm").string(), large, {});
    // Taken after large.pgm is written, so the input itself does not count as a change.
    const auto before = folder_files();
    // The reconstruction uses one file as marker and mask, which satisfies the order of the two
    // and lets the run get as far as the library call.
    for (const char *arguments : {"fill-holes large.pgm large-out.pgm", "reconstruct large.pgm large.pgm large-out.pgm"}) {
        const outcome done = run_in_address_space(arguments, 140);
        EXPECT_EQ(done.status, 1) << arguments << ": " << done.output;
        // The text tells a failure in the library from one while reading, which would mean that
        // the limit is too tight for this test.
        EXPECT_NE(done.output.find("out of memory in the library call"), std::string::npos) << arguments << ": " << done.output;
        EXPECT_TRUE(folder_files() == before) << arguments << ": the folder changed";
    }
    // The checks above are expectations, not assertions, so a failed one still gets here and the
    // large file is removed.
    std::filesystem::remove(folder / "large.pgm");
}

}  // namespace

int main(int argc, char **argv) { return run_tests(argc, argv); }
