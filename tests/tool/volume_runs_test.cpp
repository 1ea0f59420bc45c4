// SPDX-License-Identifier: BSD-3-Clause
// zrmorphop on volumes: every operation by 3-D elements (and 2-D ones with --volume) against a
// brute-force oracle, ImageJ hyperstacks channel by channel, the command-line errors of volumes and
// the progress line over the whole volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_files.hpp"
#include "tool_runs.hpp"

namespace {

using namespace tool_test;


// A 3-D element: cells (x, y, z) on, in a box of the given extents, anchored at (extent - 1) / 2.
struct element {
    // An even extent puts the anchor on the lower cell: extent 2 gives (2 - 1) / 2 = 0 and offsets
    // 0 to 1, while extent 3 gives offsets -1 to 1.
    int width, height, depth;
    std::function<bool(int, int, int)> on;  // by offsets from the anchor
};

// The volume as values, channel by channel: plane z of channel c is page z * channels + c.
struct volume {
    // x runs fastest, then y, then z. at() checks no bounds, so a coordinate must be reflected or
    // skipped before it gets there.
    int64_t width, height, depth;
    std::vector<double> values;
    double &at(int64_t x, int64_t y, int64_t z) { return values[size_t((z * height + y) * width + x)]; }
};

// The border sample itself is repeated: with n = 5, -1 becomes 0, -2 becomes 1 and 5 becomes 4. It
// loops because one reflection may land beyond the other end: with n = 1, 2 becomes -1 and then 0.
// n must be positive, or the loop does not end.
int64_t reflected(int64_t i, int64_t n) {
    while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}

// Erosion reads cell c at p + c - anchor, dilation at p - (c - anchor); outside the volume a
// reflect border reads the reflected sample, ignore reads nothing.
volume extreme(volume f, const element &e, bool dilate, bool reflect) {
    // Results go to a copy, so a voxel already computed is not read back as input for its
    // neighbours.
    volume out = f;
    const int ax = (e.width - 1) / 2, ay = (e.height - 1) / 2, az = (e.depth - 1) / 2;
    for (int64_t z = 0; z < f.depth; ++z)
        for (int64_t y = 0; y < f.height; ++y)
            for (int64_t x = 0; x < f.width; ++x) {
                // The start value loses to whatever sample is read first. It would stay in the
                // result if no cell were read, so with an ignored border the element needs a cell
                // inside the volume at each voxel. The mask without its anchor cell still reads x
                // - 1 or x + 1 in the 5-wide file.
                double best = dilate ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
                for (int cz = 0; cz < e.depth; ++cz)
                    for (int cy = 0; cy < e.height; ++cy)
                        for (int cx = 0; cx < e.width; ++cx) {
                            if (!e.on(cx - ax, cy - ay, cz - az)) continue;
                            // The mirroring matters for elements that are not symmetric: with
                            // cube2, erosion at x reads x and x + 1, dilation x and x - 1. Without
                            // it, an opening would shift the image.
                            const int sign = dilate ? -1 : 1;
                            int64_t i = x + sign * (cx - ax), j = y + sign * (cy - ay), k = z + sign * (cz - az);
                            // This is decided before the coordinates are reflected, since
                            // afterwards all of them lie inside.
                            const bool inside = i >= 0 && i < f.width && j >= 0 && j < f.height && k >= 0 && k < f.depth;
                            if (!inside && !reflect) continue;
                            // Each axis is reflected by itself, and a coordinate already in range
                            // stays as it is.
                            i = reflected(i, f.width), j = reflected(j, f.height), k = reflected(k, f.depth);
                            const double v = f.at(i, j, k);
                            best = dilate ? std::max(best, v) : std::min(best, v);
                        }
                out.at(x, y, z) = best;
            }
    return out;
}

// The composites, integer differences saturating at the type's range [low, high].
volume oracle(const std::string &op, const volume &f, const element &e, bool reflect, double low, double high) {
    // The subtraction is done in double and only then clamped, so for uint8 10 - 13 gives 0 and
    // does not wrap to 253.
    const auto difference = [&](const volume &a, const volume &b) {
        volume d = a;
        for (size_t k = 0; k < d.values.size(); ++k) d.values[k] = std::clamp(a.values[k] - b.values[k], low, high);
        return d;
    };
    if (op == "dilate") return extreme(f, e, true, reflect);
    if (op == "erode") return extreme(f, e, false, reflect);
    // The second pass reads the first one's result and applies the same border rule to it again.
    // The element is passed unchanged because extreme() does the mirroring.
    if (op == "open") return extreme(extreme(f, e, false, reflect), e, true, reflect);
    if (op == "close") return extreme(extreme(f, e, true, reflect), e, false, reflect);
    if (op == "gradient") return difference(extreme(f, e, true, reflect), extreme(f, e, false, reflect));
    if (op == "tophat") return difference(f, oracle("open", f, e, reflect, low, high));
    // Reached by blackhat, and by any other name not listed above, so a new operation needs its
    // own line before this one.
    return difference(oracle("close", f, e, reflect, low, high), f);
}

// Channel c of an image of depth planes, planes interleaved by `channels`.
template <typename T>
volume channel_of(const tool::image &img, int64_t channels, int64_t c) {
    // The page count must be a multiple of channels: 8 pages of 2 channels give 4 planes each, and
    // channel 1 takes pages 1, 3, 5 and 7. T must be the image's own pixel type.
    volume v{img.width, img.height, img.depth / channels, {}};
    const size_t plane = size_t(img.width * img.height);
    for (int64_t z = 0; z < v.depth; ++z)
        for (size_t k = 0; k < plane; ++k) v.values.push_back(double(img.pixels<T>()[size_t(z * channels + c) * plane + k]));
    return v;
}

// The same seed gives the same pixels in each run, so a mismatch can be reproduced.
tool::image stack(int64_t width, int64_t height, int64_t depth, tool::pixel_type type, unsigned seed) {
    tool::image img(width, height, type, depth);
    std::mt19937 random(seed);
    // Only the type of t is used, to name T; the pointer is not read.
    tool::with_type(type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        // Real samples are eighths from -125 to 124.875, which float holds exactly along with
        // their differences, so results can be compared for equality. Integer samples keep the low
        // bits of the random number and so cover the whole range.
        for (size_t k = 0; k < img.pixel_count(); ++k)
            img.pixels<T>()[k] = std::is_floating_point_v<T> ? T(int(random() % 2000) - 1000) / 8 : T(random());
        return 0;
    });
    return img;
}

// The input files are written once for all the tests and must not be overwritten by them, so the
// tool's outputs go to other names in the same folder.
class volume_runs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time in separate folders.
        folder = std::filesystem::temp_directory_path() / ("zrmorphop-volumes-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        tool::write_image((folder / "u8.tif").string(), stack(9, 7, 6, tool::pixel_type::uint8, 1), {});
        tool::write_image((folder / "u16.tif").string(), stack(5, 8, 7, tool::pixel_type::uint16, 2), {});
        tool::write_image((folder / "f32.tif").string(), stack(6, 6, 5, tool::pixel_type::real32, 3), {});
        tool::write_options imagej;
        // The counts must agree with the stack written below: 2 channels of 4 slices make its 8
        // pages.
        imagej.description = "ImageJ=1.54f\nimages=8\nchannels=2\nslices=4\nhyperstack=true\n";
        tool::write_image((folder / "hyper.tif").string(), stack(6, 5, 8, tool::pixel_type::uint8, 4), imagej);
        tool::write_image((folder / "flat.png").string(), stack(6, 5, 1, tool::pixel_type::uint8, 5), {});
        tool::write_image((folder / "long.tif").string(), stack(64, 48, 40, tool::pixel_type::uint8, 6), {});
        tool::write_image((folder / "tall.png").string(), stack(640, 2000, 1, tool::pixel_type::uint8, 7), {});
        // A mask of 2 pages, 3 wide, 2 tall, not symmetric: (0,0,0), (2,0,0), (1,1,1), (2,1,1).
        tool::image mask(3, 2, tool::pixel_type::uint8, 2);
        // The index is (z * 2 + y) * 3 + x, so 10 is (1 * 2 + 1) * 3 + 1, the cell (1,1,1).
        for (int k : {0, 2, 10, 11}) mask.bytes[size_t(k)] = 255;
        tool::write_image((folder / "mask.tif").string(), mask, {});
    }
};

// The centre and its six face neighbours, the 7 cells that the JSON test expects in the
// description.
const element ball1{3, 3, 3, [](int x, int y, int z) { return x * x + y * y + z * z <= 1; }};
const element ball2{5, 5, 5, [](int x, int y, int z) { return x * x + y * y + z * z <= 4; }};
// Has 25 cells against the 33 of ball2: the eight corners like (1,1,1) have squared length 3,
// within 4, but absolute sum 3, beyond 2. Mixing up the two shapes therefore shows.
const element octahedron2{5, 5, 5, [](int x, int y, int z) { return std::abs(x) + std::abs(y) + std::abs(z) <= 2; }};
const element cube2{2, 2, 2, [](int, int, int) { return true; }};  // anchored at its first cell
const element cube3{3, 3, 3, [](int, int, int) { return true; }};
// One plane deep, so each plane of the volume is filtered by itself.
const element square3{3, 3, 1, [](int, int, int) { return true; }};
// mask.tif from its anchor (1, 0, 0).
const element stack_mask{3, 2, 2, [](int x, int y, int z) {
    // The cells on are (-1,0,0), (1,0,0), (0,1,1) and (1,1,1). The anchor cell is off, so a result
    // may leave out the voxel's own value.
    return (z == 0 && y == 0 && x != 0) || (z == 1 && y == 1 && x >= 0);
}};

TEST_F(volume_runs, every_operation_is_the_brute_force_result) {
    struct run_case {
        const char *file, *operation, *element_options;
        const element &e;
        bool reflect;
        // How many interleaved channels the oracle must filter separately; a voxel of one must not
        // affect another.
        int64_t channels;
    };
    // The element must be paired by hand with its options: -r is a radius for balls and octahedra
    // but the side for cubes and squares, so "-s ball -r 2" is 5 wide and "-s cube -r 2" is 2
    // wide. In flat.png the cells of ball2 with z other than 0 fall outside and are ignored.
    const run_case cases[] = {
        {"u8.tif", "dilate", "-s ball -r 1", ball1, true, 1},
        {"u8.tif", "erode", "-s cube -r 3", cube3, false, 1},
        {"u8.tif", "open", "-s octahedron -r 2", octahedron2, true, 1},
        {"u8.tif", "gradient", "-s ball -r 2", ball2, false, 1},
        {"u8.tif", "tophat", "-s cube -r 2", cube2, false, 1},
        {"u8.tif", "blackhat", "-m mask.tif", stack_mask, true, 1},
        {"u8.tif", "close", "--volume -s square -r 3", square3, true, 1},
        {"u16.tif", "close", "-s ball -r 1", ball1, false, 1},
        {"u16.tif", "dilate", "-m mask.tif", stack_mask, false, 1},
        {"f32.tif", "tophat", "-s octahedron -r 2", octahedron2, true, 1},
        {"f32.tif", "erode", "-s cube -r 2", cube2, true, 1},
        {"hyper.tif", "dilate", "-s ball -r 1", ball1, false, 2},
        {"hyper.tif", "open", "-s cube -r 3", cube3, true, 2},
        {"flat.png", "dilate", "-s ball -r 2", ball2, false, 1},
    };
    for (const run_case &c : cases) {
        const std::string label = std::string(c.operation) + " " + c.file + " " + c.element_options;
        // The second letter tells flat.png from f32.tif. Cases with the same operation may share
        // an output name, which works because each result is checked before the next run.
        const std::string output = std::string("out-") + c.operation + (c.file[0] == 'f' && c.file[1] == 'l' ? ".png" : ".tif");
        const outcome done = run(std::string(c.operation) + " " + c.file + " " + output + " " + c.element_options +
                                 (c.reflect ? " --border reflect" : "") + " -q");
        // Stops the test here, since the output read below could be missing or left by an earlier
        // case.
        ASSERT_EQ(done.status, 0) << label << ": " << done.output;
        tool::read_options every_page;
        every_page.volume = true;
        const tool::decoded_image in = tool::read_image((folder / c.file).string(), every_page);
        const tool::decoded_image out = tool::read_image((folder / output).string(), every_page);
        // Depth and type must match before the comparison, which reads the output's pixels as the
        // input's type and by its planes.
        ASSERT_EQ(out.pixels.depth, in.pixels.depth) << label;
        ASSERT_EQ(int(out.pixels.type), int(in.pixels.type)) << label;
        EXPECT_EQ(out.description, in.description) << label;
        tool::with_type(in.pixels.type, [&](auto *t) {
            using T = std::remove_pointer_t<decltype(t)>;
            for (int64_t channel = 0; channel < c.channels; ++channel) {
                // lowest() is needed because min() of a floating-point type is its smallest
                // positive normal value, not its most negative one.
                const volume expected = oracle(c.operation, channel_of<T>(in.pixels, c.channels, channel), c.e, c.reflect,
                                               std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
                const volume got = channel_of<T>(out.pixels, c.channels, channel);
                for (size_t k = 0; k < got.values.size(); ++k)
                    if (got.values[k] != expected.values[k]) {
                        // The index k counts within the channel: in u8.tif, 9 wide and 7 tall, 100
                        // is plane 1, row 4, x 1.
                        ADD_FAILURE() << label << " channel " << channel << " at " << k << ": " << got.values[k]
                                      << " instead of " << expected.values[k];
                        // One wrong voxel per channel is reported, so a broken operation does not
                        // flood the log.
                        break;
                    }
            }
            return 0;
        });
    }
}

TEST_F(volume_runs, volume_errors_have_their_status_and_one_line) {
    // Messages are matched as pieces, so they can leave out the rest of the line. The last case
    // sets its limit one below the volume's 9 * 7 * 6 = 378 pixels, to test the exact boundary.
    const error_case cases[] = {
        {"dilate u8.tif out.png -s ball", 2, "'u8.tif' is a volume of 6 planes, which 'out.png' cannot hold"},
        {"dilate u8.tif out.tif -s ball --page 2", 2, "--page reads one page, and a volume takes them all"},
        {"dilate u8.tif out.tif --volume --page 1", 2, "--page reads one page"},
        {"dilate u8.tif out.tif -s ball -r 101", 2, "ball radius 101 is out of range: use 0 to 100"},
        {"dilate u8.tif out.tif -s cube -r 0", 2, "cube side 0 is out of range"},
        {"demo -s octahedron", 2, "--shape octahedron is 3-D: the demo shows 2-D elements"},
        {"demo -m mask.tif", 2, "has 2 pages, a 3-D element"},
        {"dilate u8.tif out.tif -s ball --max-pixels 377", 1, "is 9x7x6 (378 pixels); at most 377 pixels"},
    };
    expect_refused(cases);
    // Only the first case names out.png, and the other tests write different names, so its absence
    // shows that the refusal left no output.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST_F(volume_runs, progress_counts_planes_and_json_reports_the_volume) {
    // The library reports many times within the line's tenth of a second; the line still ends at the whole count.
    const std::pair<const char *, const char *> progress_cases[] = {
        {"erode long.tif slow.tif -s ball -r 1", "zrmorphop: erode: planes 40 of 40 (100%)\n"},
        {"erode tall.png slow.png -s disk -r 1", "zrmorphop: erode: rows 2000 of 2000 (100%)\n"},
    };
    for (const auto &[arguments, ending] : progress_cases) {
        const outcome done = run(std::string(arguments) + " --progress-after 0 --threads 1");
        EXPECT_EQ(done.status, 0) << done.output;
        const std::string text = done.output;
        // Only the end is compared, as earlier progress may come before it. The min() keeps the
        // start from wrapping below zero when the output is shorter than the ending; the whole
        // output is then compared and fails normally.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(ending))), ending) << arguments << ": " << text;
    }
    const outcome done = run("erode u8.tif slow.tif -s ball -r 1 --json -q");
    EXPECT_EQ(done.status, 0) << done.output;
    // The values follow from the input's 6 pages and a 3-deep ball, anchored at (3 - 1) / 2 = 1.
    for (const char *text : {"\"depth\": 6", "\"description\": \"ball radius 1 (3x3x3, 7 cells)\"", "\"anchor_z\": 1"})
        EXPECT_NE(done.output.find(text), std::string::npos) << text << " in " << done.output;
    const outcome hyper = run("dilate hyper.tif slow.tif -s ball -r 1 --json");
    EXPECT_NE(hyper.output.find("note: hyperstack of 2 channel(s), 4 slice(s) and 1 frame(s)"), std::string::npos)
        << hyper.output;
    EXPECT_NE(hyper.output.find("\"channels\": 2, \"slices\": 4, \"frames\": 1"), std::string::npos) << hyper.output;
}

// A sanitizer keeps shadow memory for every allocation, which a peak then measures as well.
constexpr bool memory_measurable = !sanitized;

// The peak resident memory of one run of the tool, in MiB (-1 when it failed).
double peak_mib(const std::string &arguments) {
    // Forked directly instead of through run(), because wait4 returns the resource usage of this
    // one child.
    const pid_t child = fork();
    if (child == 0) {
        // The exec replaces the shell with the tool, so the process waited for is the tool itself.
        const std::string command = "cd '" + folder.string() + "' && exec '" + tool_path + "' " + arguments;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the test program, and the nonzero status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? double(usage.ru_maxrss) / 1024 : -1;
}

// The input, the output and one intermediate: a volume of V MiB takes 2 V for dilate and 3 V for
// open, plus the program and the library's buffers (one thread), well under V.
TEST_F(volume_runs, memory_is_the_input_the_output_and_one_intermediate) {
    if (!memory_measurable) GTEST_SKIP() << "the sanitizer's shadow memory would be measured too";
    tool::image big(512, 512, tool::pixel_type::uint8, 256);  // 64 MiB
    // 262144 is the size of a 512 x 512 plane, so the pattern shifts by one from plane to plane:
    // the first byte of plane 1 is 100 + 1 = 101. Sums above 255 wrap.
    for (size_t k = 0; k < big.pixel_count(); ++k) big.bytes[k] = uint8_t(k % 251 + k / 262144);
    tool::write_image((folder / "big.tif").string(), big, {});
    // The limits come to 2 * 64 + 24 = 152 MiB for dilate and 3 * 64 + 24 = 216 MiB for open.
    const double volume_mib = 64, slack_mib = 24;
    const double dilated = peak_mib("dilate big.tif big-out.tif -s ball -r 2 --threads 1 -q");
    const double opened = peak_mib("open big.tif big-out.tif -s ball -r 2 --threads 1 -q");
    RecordProperty("dilate_peak_mib", std::to_string(dilated));
    RecordProperty("open_peak_mib", std::to_string(opened));
    // A failed run returns -1, which would pass the upper limits below.
    ASSERT_GT(dilated, 0);
    ASSERT_GT(opened, 0);
    EXPECT_LT(dilated, 2 * volume_mib + slack_mib);
    EXPECT_LT(opened, 3 * volume_mib + slack_mib);
    EXPECT_GT(opened, dilated + volume_mib / 2);  // the intermediate is there, so the measure sees volumes
}

}  // namespace

// run_tests sets tool_path before any test starts, and returns 2 without running them if the path
// is not given.
int main(int argc, char **argv) { return run_tests(argc, argv); }
