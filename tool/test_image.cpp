// SPDX-License-Identifier: BSD-3-Clause
// Draws the generated test image: a shaded background, bright and dark shapes, text and salt-and-pepper noise.
#include "test_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "text_raster.hpp"

namespace tool {
namespace {

// A small fixed generator, so the picture is the same with every standard library.
struct noise_source {
    uint64_t state = 0x2545f4914f6cdd1dULL;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<uint32_t>(bound)); }
};

void fill_rectangle(gray_image &image, int x0, int y0, int x1, int y1, uint16_t value) {
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) image.at(x, y) = value;
}

void fill_disk(gray_image &image, double cx, double cy, double radius, uint16_t value) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) image.at(x, y) = value;
}

void fill_ring(gray_image &image, double cx, double cy, double inner, double outer, uint16_t value) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 >= inner * inner && d2 <= outer * outer) image.at(x, y) = value;
        }
}

// A stroke of the given thickness from (x0, y0) to (x1, y1).
void draw_line(gray_image &image, double x0, double y0, double x1, double y1, double thickness, uint16_t value) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double t = std::clamp(((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / (length * length), 0.0, 1.0);
            if (std::hypot(x - (x0 + t * (x1 - x0)), y - (y0 + t * (y1 - y0))) <= thickness / 2) image.at(x, y) = value;
        }
}

void draw_text(gray_image &image, const std::string &text, int x, int y, int scale, uint16_t value) {
    for (const rectangle &r : text_rectangles(text, x, y, scale)) fill_rectangle(image, r.x0, r.y0, r.x1, r.y1, value);
}

}  // namespace

gray_image make_test_image(int width, int height) {
    gray_image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    image.pixels.resize(static_cast<size_t>(width) * height);
    // Coordinates below are laid out for 480x320 and scale with the image.
    const double sx = width / 480.0, sy = height / 320.0, s = std::min(sx, sy);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = static_cast<uint16_t>(70 + 50.0 * x / width + 20.0 * y / height);

    fill_disk(image, 80 * sx, 90 * sy, 50 * s, 215);
    fill_ring(image, 80 * sx, 90 * sy, 15 * s, 26 * s, 40);
    fill_rectangle(image, int(170 * sx), int(40 * sy), int(290 * sx), int(130 * sy), 30);
    fill_rectangle(image, int(190 * sx), int(60 * sy), int(270 * sx), int(110 * sy), 170);
    // Bright squares of growing size: an opening keeps only those larger than the element.
    for (int k = 0; k < 6; ++k) {
        const int side = int((2 + 3 * k) * s), x = int((320 + 26 * k) * sx), y = int(45 * sy);
        fill_rectangle(image, x, y, x + side, y + side, 235);
    }
    // Dark gaps of growing width: a closing fills those narrower than the element.
    fill_rectangle(image, int(320 * sx), int(85 * sy), int(470 * sx), int(125 * sy), 200);
    for (int k = 0; k < 6; ++k) {
        const int gap = int((1 + 2 * k) * s), x = int((328 + 24 * k) * sx);
        fill_rectangle(image, x, int(85 * sy), x + gap, int(125 * sy), 25);
    }
    for (int k = 0; k < 5; ++k)  // thin strokes at several angles
        draw_line(image, (30 + 40 * k) * sx, 300 * sy, (60 + 40 * k) * sx, (175 + 10 * k) * sy, 1 + k, 230);
    draw_text(image, "morphology", int(230 * sx), int(160 * sy), std::max(1, int(4 * s)), 245);
    draw_text(image, "open close", int(232 * sx), int(222 * sy), std::max(1, int(2 * s)), 20);
    draw_text(image, "uint8 real32", int(232 * sx), int(262 * sy), std::max(1, int(2 * s)), 235);

    noise_source noise;
    for (uint16_t &pixel : image.pixels) {
        const int roll = noise.below(1000);
        if (roll < 1) pixel = 255;      // salt
        else if (roll < 2) pixel = 0;   // pepper
    }
    return image;
}

}  // namespace tool
