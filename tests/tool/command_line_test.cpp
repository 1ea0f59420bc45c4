// SPDX-License-Identifier: BSD-3-Clause
// The zrmorphop program as a user meets it: exit statuses, one-line messages, --version, the output
// checked before any work, results against the library's own call, --json, and outputs that are
// replaced only by complete files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_files.hpp"
#include "tool_runs.hpp"
#include "zrmorph.h"

namespace {

using namespace tool_test;


// Runs the tool in the folder under a file-size limit of `limit` bytes, with SIGXFSZ ignored or at
// its default (which ends a process that writes past the limit).
outcome run_limited(const std::vector<std::string> &arguments, rlim_t limit, bool ignore_size_signal) {
    // One pipe carries the child's standard output and standard error, so the returned output
    // holds both in the order they were written.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-2, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        // Both descriptors must be redirected before the pipe's own two are closed. Once those are
        // closed, the child holds the write end only as descriptors 1 and 2, and the reader sees
        // the end of the output when the tool exits.
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // Dispositions of ignored and default both survive execv, so the tool starts with the one
        // chosen here. When the signal is ignored, a write past the limit fails with EFBIG
        // instead.
        std::signal(SIGXFSZ, ignore_size_signal ? SIG_IGN : SIG_DFL);
        // Soft and hard limit are the same, so an unprivileged tool cannot raise its own limit.
        // The limit is set in the child and kept across execv, which leaves the test process free
        // to write large files.
        const rlimit size{limit, limit};
        // Changing folder lets the arguments name files relative to the test folder. Status 127
        // stands apart from the 0, 1 and 2 that the tests expect of the tool, and _exit skips the
        // exit handlers and stdio buffers copied from the test process.
        if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
        // execv takes pointers to non-const char but leaves the strings unmodified, so the casts
        // are sound. The pointers stay valid because tool_path and arguments outlive the call.
        std::vector<char *> argv{const_cast<char *>(tool_path.c_str())};
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        execv(tool_path.c_str(), argv.data());
        // Reached only when execv fails, since a successful call does not return.
        _exit(127);
    }
    // The parent has to drop its copy of the write end before reading, or the pipe would still
    // have a writer after the child exits and the read would not end.
    close(pipe_ends[1]);
    return collected(child, pipe_ends[0]);
}

// Reads the file in binary, so comparisons are byte for byte. A file that cannot be opened gives
// an empty string, the same as an empty file; callers must establish separately that the file was
// written.
std::string file_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}


// The folder and its input files are made once for the whole suite and shared by the tests. Tests
// must leave the inputs as they are and choose output names that do not collide with another
// test's expectations.
class command_line : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes running at the same time out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("zrmorphop-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        tool::image gray(40, 30, tool::pixel_type::uint8);
        // The values run through 0 to 250 and repeat after 251 pixels, which is no multiple of the
        // width 40, so neighbouring rows differ. For example, k = 7 gives 259 % 251 = 8.
        for (size_t k = 0; k < gray.bytes.size(); ++k) gray.bytes[k] = static_cast<unsigned char>(k * 37 % 251);
        tool::write_image((folder / "in.png").string(), gray, {});
        // The pixels are left as constructed; the scale test expects the first one to be 0.
        tool::image signed16(40, 30, tool::pixel_type::int16);
        tool::write_image((folder / "signed.tif").string(), signed16, {});
        std::ofstream(folder / "notes.txt") << "not an image\n";
        // Elevations in metres, and the same with a hole of no data.
        tool::image elevation(2, 2, tool::pixel_type::real32);
        float *heights = elevation.pixels<float>();
        // The smallest and largest heights, -50 and 3000, are the finite range that a bare --scale
        // has to find.
        heights[0] = -50, heights[1] = 0.5f, heights[2] = 2, heights[3] = 3000;
        tool::write_image((folder / "elevation.tif").string(), elevation, {});
        // The NaN replaces 0.5, which is neither extreme, so the finite range stays -50 to 3000.
        heights[1] = std::nanf("");
        tool::write_image((folder / "holes.tif").string(), elevation, {});
    }
};


// Status 2 stands for a command line that cannot be accepted, status 1 for a request that fails on
// its files or data. The pixel limit of 1199 is one below the 40 x 30 = 1200 pixels of in.png, and
// in.png/x cannot be created because in.png is a regular file.
TEST_F(command_line, errors_have_their_status_and_one_line) {
    const error_case cases[] = {
        {"", 2, "A subcommand is required"},
        {"dilate in.png", 2, "OUTPUT is required"},
        {"dilate in.png out.png extra", 2, "extra"},
        {"dilate in.png out.png --frobnicate", 2, "--frobnicate"},
        {"dilate in.png out.gif", 2, "cannot tell the output format of 'out.gif'"},
        {"dilate in.png out.jpg --jpeg-quality 0", 2, "JPEG quality 0 is out of range"},
        {"dilate in.png out.jpg -t uint16", 2, "uint16 results do not fit the range of 'out.jpg' (JPEG holds uint8)"},
        {"dilate in.png out.png -s star", 2, "unknown shape 'star'"},
        {"dilate in.png out.png -r abc", 2, "bad disk radius 'abc'"},
        {"dilate in.png out.png --border zig", 2, "unknown border 'zig'"},
        {"dilate in.png out.png --cval 3", 2, "--cval applies only to --border constant"},
        {"dilate in.png out.png --threads -2", 2, "out of range"},
        {"dilate in.png out.png -t int32", 2, "unknown type 'int32'"},
        {"dilate in.png out.png -t float64", 2, "unknown type 'float64': the tool works in uint8, uint16, int16, real32"},
        {"tophatt in.png out.png", 2, "unknown operation 'tophatt': did you mean 'tophat'?"},
        {"frobnicate in.png out.png", 2, "unknown operation 'frobnicate': choose from dilate, erode"},
        {"dilate signed.tif out.png", 2, "int16 results do not fit"},
        {"dilate missing.png out.png", 1, "cannot open 'missing.png'"},
        {"dilate notes.txt out.png", 1, "unsupported format"},
        {"dilate in.png no-folder/out.png", 1, "cannot write 'no-folder/out.png'"},
        {"dilate in.png . ", 2, "cannot tell the output format"},
        {"erode in.png out.png --channel 2", 1, "--channel 2 does not exist"},
        {"erode in.png out.png --max-pixels 1199", 1, "at most 1199 pixels"},
        {"demo -o in.png/x", 1, "cannot create output folder"},
        {"dilate elevation.tif out.png --scale=3:1", 2, "bad --scale range '3:1'"},
        {"dilate elevation.tif out.png --scale=-5", 2, "bad --scale range '-5'"},
        {"dilate in.png out.png --scale=0:1", 2, "--scale=MIN:MAX applies to real32 values"},
    };
    expect_refused(cases);
    // This holds whatever order the tests run in, because the others write to names other than
    // out.png.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST_F(command_line, version_is_the_librarys) {
    const outcome done = run("--version");
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.output, std::string("zrmorphop ") + zrm_version() + "\n");
}

TEST_F(command_line, help_states_the_element_definitions) {
    const outcome done = run("dilate --help");
    EXPECT_EQ(done.status, 0);
    for (const char *text : {"x^2 + y^2 <= R^2", "|x| + |y| <= R", "exactly L cells", "--border", "--threads", "--json"})
        EXPECT_NE(done.output.find(text), std::string::npos) << text;
}

// Compares the program's TIFF with a direct zrm_morph call on the same input, where the mask is
// written out by hand. That checks the tool's line shape, its border option and its file round
// trip together.
TEST_F(command_line, result_is_the_librarys_and_json_reports_it) {
    const outcome done = run("open in.png out.tif -s line -r 4 -a 30 --border reflect --json -q");
    ASSERT_EQ(done.status, 0) << done.output;
    for (const char *text : {"\"operation\": \"open\"", "\"cells\": 4", "\"border\": \"reflect\"", "\"library_ms\": "})
        EXPECT_NE(done.output.find(text), std::string::npos) << text << " in " << done.output;
    const tool::image in = tool::read_image((folder / "in.png").string(), {}).pixels;
    const tool::image out = tool::read_image((folder / "out.tif").string(), {}).pixels;
    // The line's cells, from the anchor (1, 1): (-1, 1), (0, 0), (1, -1), (2, -1).
    const uint8_t cells[12] = {0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0};
    zrm_options options;
    // Init must come before the border is set, since it fills the whole structure with defaults.
    zrm_options_init(&options);
    options.border = ZRM_BORDER_REFLECT;
    tool::image expected(in.width, in.height, in.type);
    const zrm_image src = in.view(), dst = expected.view();
    // The mask is 4 wide and 3 high, so its anchor is ((4 - 1) / 2, (3 - 1) / 2) = (1, 1). The
    // cell at column 3 of row 0 is therefore the offset (2, -1).
    const zrm_mask mask{cells, 4, 3};
    ASSERT_EQ(zrm_morph(ZRM_OPEN, &src, &dst, &mask, &options), ZRM_OK);
    EXPECT_TRUE(out.bytes == expected.bytes);
}

// JPEG is lossy, so the test checks format and size rather than pixel values.
TEST_F(command_line, jpeg_output_at_a_quality) {
    ASSERT_EQ(run("erode in.png out.jpg --jpeg-quality 50 -q").status, 0);
    const tool::decoded_image out = tool::read_image((folder / "out.jpg").string(), {});
    EXPECT_EQ(out.format, "JPEG");
    EXPECT_EQ(out.pixels.width, 40);
    EXPECT_EQ(out.pixels.height, 30);
    // The bare --scale takes no value from the next argument; it lets int16 results go into a
    // format of uint8.
    EXPECT_EQ(run("dilate signed.tif scaled.jpg --scale -q").status, 0);
}

TEST_F(command_line, progress_line_shows_after_the_given_time) {
    // A delay of 0 makes the progress line due at once, so the test does not depend on how long
    // this small image takes.
    const outcome done = run("dilate in.png slow.png --progress-after 0 --threads 1");
    EXPECT_EQ(done.status, 0) << done.output;
    EXPECT_NE(done.output.find("zrmorphop: dilate: rows "), std::string::npos) << done.output;
    EXPECT_EQ(run("dilate in.png slow.png --progress-after 0 -q").output, "");
}

TEST_F(command_line, scikit_image_names_and_float32_are_accepted) {
    const std::pair<const char *, const char *> names[] = {
        {"dilation", "dilate"}, {"erosion", "erode"}, {"opening", "open"}, {"closing", "close"},
        {"white_tophat", "tophat"}, {"black_tophat", "blackhat"}};
    for (const auto &[alias, name] : names) {
        // With -q the JSON report still appears, and it must carry the tool's own operation name
        // rather than the alias.
        const outcome done = run(std::string(alias) + " in.png alias.pgm -q --json");
        ASSERT_EQ(done.status, 0) << alias << ": " << done.output;
        EXPECT_NE(done.output.find(std::string("\"operation\": \"") + name + "\""), std::string::npos) << done.output;
        ASSERT_EQ(run(std::string(name) + " in.png name.pgm -q").status, 0) << name;
        EXPECT_EQ(file_text(folder / "alias.pgm"), file_text(folder / "name.pgm")) << alias;
    }
    const outcome real = run("dilate in.png real.tif -t float32 -q --json");
    ASSERT_EQ(real.status, 0) << real.output;
    EXPECT_NE(real.output.find("\"type\": \"real32\""), std::string::npos) << real.output;
    // The demo's output files are likewise named after the tool's own operation names, whichever
    // spelling was asked for.
    const outcome demo = run("demo -p white_tophat,erosion -o aliases -q");
    ASSERT_EQ(demo.status, 0) << demo.output;
    EXPECT_TRUE(std::filesystem::exists(folder / "aliases" / "tophat.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "aliases" / "erode.png"));
}

struct scale_case {
    const char *arguments;  // after "dilate INPUT OUTPUT -s disk -r 0", which copies the input
    const char *input, *output;
    // They are also used to compute the expected pixels, so they must agree with the range in the
    // arguments or, for a bare --scale, with the input's finite range.
    double low, high;  // the real32 values that become 0 and 65535
    const char *note;
};

TEST_F(command_line, scale_maps_real32_from_its_finite_range_or_the_given_one_and_says_so) {
    const scale_case cases[] = {
        {"--scale", "elevation.tif", "scaled.png", -50, 3000, "maps real32 -50 to 3000 onto uint16 0 to 65535"},
        {"--scale=0:1000", "elevation.tif", "scaled.pgm", 0, 1000, "maps real32 0 to 1000 onto uint16 0 to 65535"},
        {"--scale -t uint16", "elevation.tif", "scaled.tif", -50, 3000, "maps real32 -50 to 3000 onto uint16"},
        {"--scale", "holes.tif", "holes.png", -50, 3000, "NaN becomes 0 (1 pixel)"},
    };
    for (const scale_case &c : cases) {
        const std::string arguments = std::string("dilate ") + c.input + " " + c.output + " -s disk -r 0 " + c.arguments;
        const outcome done = run(arguments);
        ASSERT_EQ(done.status, 0) << arguments << ": " << done.output;
        EXPECT_NE(done.output.find(c.note), std::string::npos) << arguments << ": " << done.output;
        // One newline means that the note is the whole output, also when it reports both the range
        // and the NaN count.
        EXPECT_EQ(std::count(done.output.begin(), done.output.end(), '\n'), 1) << arguments << ": " << done.output;
        const tool::image in = tool::read_image((folder / c.input).string(), {}).pixels;
        const tool::image out = tool::read_image((folder / c.output).string(), {}).pixels;
        ASSERT_EQ(int(out.type), int(tool::pixel_type::uint16)) << arguments;
        for (int k = 0; k < 4; ++k) {
            const float v = in.pixels<float>()[k];
            // Values outside the range are clamped: with 0:1000, -50 becomes 0 and 3000 becomes
            // 65535. With -50:3000, 0.5 gives 50.5 / 3050 * 65535 = 1085.09, so 1085. NaN is
            // handled first because clamp would pass it on to lround, which has no defined result
            // for it.
            const double unit = std::isnan(v) ? 0 : std::clamp((v - c.low) / (c.high - c.low), 0.0, 1.0);
            EXPECT_EQ(out.pixels<uint16_t>()[k], std::lround(unit * 65535)) << arguments << ", value " << v;
        }
    }
    // Integer types keep their whole range, and say so; -q keeps every note back.
    const outcome whole = run("dilate signed.tif signed.png --scale");
    EXPECT_NE(whole.output.find("maps int16 -32768 to 32767 onto uint16 0 to 65535"), std::string::npos) << whole.output;
    // An int16 value of 0 lies 32768 steps above -32768, and the full range maps step for step
    // onto uint16.
    EXPECT_EQ(tool::read_image((folder / "signed.png").string(), {}).pixels.pixels<uint16_t>()[0], 32768);
    EXPECT_EQ(run("dilate elevation.tif quiet.png --scale -q").output, "");
}

TEST_F(command_line, failed_write_keeps_the_target_and_leaves_no_file) {
    // Noise compresses badly, so each format's file of it is far above the limit.
    tool::image noise(256, 256, tool::pixel_type::uint8);
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(7);
    for (unsigned char &v : noise.bytes) v = static_cast<unsigned char>(random());
    const rlim_t limit = 8192;
    for (const char *extension : {".pgm", ".png", ".tif"}) {
        const std::string input = std::string("noise") + extension;
        // The first target is the input itself, which must survive the failure; the second does
        // not exist beforehand and must not appear.
        for (const std::string &target : {input, std::string("fresh") + extension})
            for (const bool ignore_size_signal : {true, false}) {
                tool::write_image((folder / input).string(), noise, {});
                // Guards the premise of the test: a file that fitted under the limit would be
                // written without error. The factor of 4 leaves room for the dilated image to
                // compress better than the noise.
                ASSERT_GT(std::filesystem::file_size(folder / input), 4 * limit) << input;
                // The snapshot has to follow the writing of the input, or that write would count
                // as a change.
                const auto before = folder_files();
                const outcome done = run_limited({"dilate", input, target, "-q"}, limit, ignore_size_signal);
                const std::string what = "dilate " + input + " " + target + (ignore_size_signal ? "" : " (SIGXFSZ)");
                // Status 1 is expected under both dispositions, so the tool must also outlive the
                // signal whose default action would end it before it could report or clean up.
                EXPECT_EQ(done.status, 1) << what << ": " << done.output;
                EXPECT_NE(done.output.find("cannot write '" + target + "'"), std::string::npos) << what << ": " << done.output;
                // Comparing the whole folder catches a damaged target as well as a temporary file
                // left behind.
                EXPECT_TRUE(folder_files() == before) << what << ": the folder changed";
            }
        std::filesystem::remove(folder / input);
    }
}

TEST_F(command_line, replaced_output_keeps_its_mode_and_link_and_pipes_are_written_directly) {
    ASSERT_EQ(run("dilate in.png plain.pgm").status, 0);
    const std::string result = file_text(folder / "plain.pgm");
    // Without this, a missing plain.pgm would read as empty and the later comparisons could match
    // other missing files.
    ASSERT_FALSE(result.empty());

    std::ofstream(folder / "kept.pgm") << "old";
    std::filesystem::permissions(folder / "kept.pgm", std::filesystem::perms(0640));
    ASSERT_EQ(run("dilate in.png kept.pgm").status, 0);
    EXPECT_EQ(file_text(folder / "kept.pgm"), result);
    struct stat status;
    ASSERT_EQ(stat((folder / "kept.pgm").c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    std::filesystem::create_directories(folder / "real");
    std::ofstream(folder / "real" / "linked.pgm") << "old";
    // A relative link target is resolved from the link's own folder, so this points to
    // real/linked.pgm inside the test folder.
    std::filesystem::create_symlink("real/linked.pgm", folder / "link.pgm");
    ASSERT_EQ(run("dilate in.png link.pgm").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.pgm"));
    EXPECT_EQ(file_text(folder / "real" / "linked.pgm"), result);
    // A single entry shows that no temporary file stays beside the file that the link leads to.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);

    // A named pipe stays one, and its reader gets the whole file (timeout: no reader hangs on failure).
    const std::string pipe = (folder / "pipe.pgm").string(), piped = (folder / "piped.pgm").string();
    // The pipe must exist before the tool starts, or the tool would find no file under that name.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, so the tool runs in the
    // background while cat reads. The final wait makes the command's status that of the tool
    // rather than of cat.
    const outcome done = run("dilate in.png pipe.pgm -q & timeout 30 cat '" + pipe + "' > '" + piped + "'; wait $!");
    EXPECT_EQ(done.status, 0) << done.output;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(file_text(piped), result);
}

}  // namespace

int main(int argc, char **argv) { return run_tests(argc, argv); }
