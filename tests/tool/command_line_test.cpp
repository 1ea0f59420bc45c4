// SPDX-License-Identifier: BSD-3-Clause
// The zrmorphop program as a user meets it: exit statuses, one-line messages, --version, the output
// checked before any work, results against the library's own call, and --json.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "image_files.hpp"
#include "zrmorph.h"

namespace {

std::string tool_path;  // from the command line
std::filesystem::path folder;

struct outcome {
    int status;
    std::string output;  // stdout and stderr together
};

outcome run(const std::string &arguments) {
    const std::string command = "cd '" + folder.string() + "' && '" + tool_path + "' " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class command_line : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::filesystem::temp_directory_path() / ("zrmorphop-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        tool::image gray(40, 30, tool::pixel_type::uint8);
        for (size_t k = 0; k < gray.bytes.size(); ++k) gray.bytes[k] = static_cast<unsigned char>(k * 37 % 251);
        tool::write_image((folder / "in.png").string(), gray, {});
        tool::image signed16(40, 30, tool::pixel_type::int16);
        tool::write_image((folder / "signed.tif").string(), signed16, {});
        std::ofstream(folder / "notes.txt") << "not an image\n";
    }
};

struct error_case {
    const char *arguments;
    int status;
    const char *message;
};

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
        {"dilate signed.tif out.png", 2, "int16 results do not fit"},
        {"dilate missing.png out.png", 1, "cannot open 'missing.png'"},
        {"dilate notes.txt out.png", 1, "unsupported format"},
        {"dilate in.png no-folder/out.png", 1, "cannot write 'no-folder/out.png'"},
        {"dilate in.png . ", 2, "cannot tell the output format"},
        {"erode in.png out.png --channel 2", 1, "--channel 2 does not exist"},
        {"erode in.png out.png --max-pixels 1199", 1, "at most 1199 pixels"},
        {"demo -o in.png/x", 1, "cannot create output folder"},
    };
    for (const error_case &c : cases) {
        const outcome done = run(c.arguments);
        EXPECT_EQ(done.status, c.status) << c.arguments << ": " << done.output;
        EXPECT_NE(done.output.find(c.message), std::string::npos) << c.arguments << ": " << done.output;
        EXPECT_EQ(std::count(done.output.begin(), done.output.end(), '\n'), 1) << c.arguments << ": " << done.output;
    }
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
    zrm_options_init(&options);
    options.border = ZRM_BORDER_REFLECT;
    tool::image expected(in.width, in.height, in.type);
    const zrm_image src = in.view(), dst = expected.view();
    const zrm_mask mask{cells, 4, 3};
    ASSERT_EQ(zrm_morph(ZRM_OPEN, &src, &dst, &mask, &options), ZRM_OK);
    EXPECT_TRUE(out.bytes == expected.bytes);
}

TEST_F(command_line, jpeg_output_at_a_quality) {
    ASSERT_EQ(run("erode in.png out.jpg --jpeg-quality 50 -q").status, 0);
    const tool::decoded_image out = tool::read_image((folder / "out.jpg").string(), {});
    EXPECT_EQ(out.format, "JPEG");
    EXPECT_EQ(out.pixels.width, 40);
    EXPECT_EQ(out.pixels.height, 30);
    EXPECT_EQ(run("dilate signed.tif scaled.jpg --scale -q").status, 0);
}

TEST_F(command_line, progress_line_shows_after_the_given_time) {
    const outcome done = run("dilate in.png slow.png --progress-after 0 --threads 1");
    EXPECT_EQ(done.status, 0) << done.output;
    EXPECT_NE(done.output.find("zrmorphop: dilate: rows "), std::string::npos) << done.output;
    EXPECT_EQ(run("dilate in.png slow.png --progress-after 0 -q").output, "");
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-ZRMORPHOP\n", argv[0]);
        return 2;
    }
    tool_path = std::filesystem::absolute(argv[1]).string();
    return RUN_ALL_TESTS();
}
