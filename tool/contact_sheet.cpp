// SPDX-License-Identifier: BSD-3-Clause
// Lays out and draws the side-by-side picture on an RGB canvas.
#include "contact_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "text_raster.hpp"

namespace tool {
namespace {

// Reduces images to tiles and draws them, with titles, labels and a picture of the structuring
// element, into one RGB canvas. make_thumbnail brings an image to display size and to 8 bits, and
// make_contact_sheet places finished tiles in a grid whose cell size comes from the first tile.
// All drawing, text included, ends in canvas::fill, which cuts off whatever lies outside the
// picture.
constexpr int gap = 12;
constexpr int largest_tile = 400;   // longer sides are reduced by whole factors to fit this
constexpr int smallest_tile = 160;  // shorter ones are enlarged by whole factors up to this
constexpr int label_scale = 2;

struct colour {
    unsigned char r, g, b;
};
constexpr colour background{36, 38, 44}, text_colour{240, 240, 240}, dim_text{170, 175, 185},
    cell_on{250, 250, 250}, cell_off{20, 20, 20}, grid{90, 90, 90}, anchor_on{235, 60, 50}, anchor_off{120, 25, 20};

struct canvas {
    rgb_picture picture;
    // Paints the columns x0 to x1 - 1 and the rows y0 to y1 - 1. Clamping to the picture lets
    // callers pass rectangles that stick out.
    void fill(int x0, int y0, int x1, int y1, colour c) {
        for (int y = std::max(0, y0); y < std::min(picture.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(picture.width, x1); ++x) {
                // Widened before the multiplication so that the offset of a large picture does not
                // overflow int.
                unsigned char *p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + x)];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
    }
    void text(const std::string &line, int x, int y, int scale, colour c) {
        for (const rectangle &r : text_rectangles(line, x, y, scale)) fill(r.x0, r.y0, r.x1, r.y1, c);
    }
};

// Display size of an image: whole-factor reduction (box average) or enlargement (nearest).
struct tile_scale {
    // choose_scale changes at most one of the two, so the other factor stays 1.
    int shrink = 1, grow = 1;
    int width(int w) const { return w * grow / shrink; }
    int height(int h) const { return h * grow / shrink; }
};

tile_scale choose_scale(int width, int height) {
    tile_scale scale;
    const int longest = std::max(width, height);
    // Rounds the factor up so that the result fits: a side of 1000 gives 1399 / 400 = 3 and a tile
    // of 333, where 2 would leave 500. Enlargement rounds down: 50 gives 160 / 50 = 3 and a tile
    // of 150. A longest side of 0 keeps both factors at 1 and avoids the division.
    if (longest > largest_tile) scale.shrink = (longest + largest_tile - 1) / largest_tile;
    else if (longest > 0 && longest < smallest_tile) scale.grow = smallest_tile / longest;
    return scale;
}

void draw_image(canvas &target, const gray_image &image, int left, int top) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Keeps the low eight bits only, so the image has to hold values up to 255, as the
            // tiles of make_thumbnail do.
            const auto v = static_cast<unsigned char>(image.at(x, y));
            target.fill(left + x, top + y, left + x + 1, top + y + 1, {v, v, v});
        }
}

void draw_element(canvas &target, const structuring_element &element, int left, int top, int box_w, int box_h) {
    // Cells are at least one pixel, so an element larger than the box is cut: 401 columns in a box
    // of 400 get one pixel each, and the last is not drawn.
    const int cell = std::max(1, std::min(box_w / element.width, box_h / element.height));
    const int used_w = std::min(box_w, cell * element.width), used_h = std::min(box_h, cell * element.height);
    const int x_origin = left + (box_w - used_w) / 2, y_origin = top + (box_h - used_h) / 2;
    // Also used as a number below: with lines on, the cell is painted in the grid colour and then
    // covered from one pixel further in, which leaves a line at its top and left.
    const bool grid_lines = cell >= 6;
    for (int y = 0; y < element.height && y * cell < used_h; ++y)
        for (int x = 0; x < element.width && x * cell < used_w; ++x) {
            const bool on = element.cells[x + static_cast<size_t>(y) * element.width] != 0;
            const bool anchor = x == element.anchor_x && y == element.anchor_y;
            // The anchor is marked even if its cell is not part of the element, then in the darker
            // red.
            const colour c = anchor ? (on ? anchor_on : anchor_off) : (on ? cell_on : cell_off);
            const int x0 = x_origin + x * cell, y0 = y_origin + y * cell;
            if (grid_lines) target.fill(x0, y0, x0 + cell, y0 + cell, grid);
            target.fill(x0 + grid_lines, y0 + grid_lines, x0 + cell, y0 + cell, c);
        }
}

// Labels are drawn at double size when they fit the tile.
int label_scale_for(const std::string &label, int tile_width) {
    return text_width(label, label_scale) <= tile_width ? label_scale : 1;
}

}  // namespace

gray_image make_thumbnail(const gray_image &image) {
    const tile_scale scale = choose_scale(image.width, image.height);
    // Keeps the high byte of 16-bit samples, so 65535 becomes 255.
    const int shift = image.bits == 16 ? 8 : 0;
    gray_image tile;
    tile.width = scale.width(image.width);
    tile.height = scale.height(image.height);
    tile.pixels.resize(static_cast<size_t>(tile.width) * tile.height);
    for (int ty = 0; ty < tile.height; ++ty)
        for (int tx = 0; tx < tile.width; ++tx) {
            unsigned sum = 0, count = 0;
            for (int dy = 0; dy < scale.shrink; ++dy)
                for (int dx = 0; dx < scale.shrink; ++dx) {
                    // With shrink 3, tile column 2 averages the source columns 6 to 8; with grow
                    // 3, tile columns 3 to 5 all read source column 1.
                    const int x = (tx * scale.shrink + dx) / scale.grow, y = (ty * scale.shrink + dy) / scale.grow;
                    if (x < image.width && y < image.height) sum += image.at(x, y) >> shift, ++count;
                }
            // Adding half the count rounds to nearest: a sum of 10 over 4 samples gives 12 / 4 =
            // 3.
            tile.at(tx, ty) = static_cast<uint16_t>(count ? (sum + count / 2) / count : 0);
        }
    return tile;
}

rgb_picture make_contact_sheet(const std::vector<std::string> &title, const std::vector<labelled_image> &tiles,
                               const structuring_element &element) {
    // Needs at least one tile. The others are drawn at their own size into cells sized for this
    // one, so larger ones would run into their neighbours.
    const gray_image &first = tiles.front().image;
    const int tile_w = std::max(first.width, smallest_tile / 2);
    const int tile_h = std::max(first.height, smallest_tile / 2);
    // One more cell for the element, which comes last.
    const int count = static_cast<int>(tiles.size()) + 1;
    // Rows are rounded up: 9 cells make 4 columns and (9 + 3) / 4 = 3 rows.
    const int columns = std::min(count, 4), rows = (count + columns - 1) / columns;
    const int label_h = text_height(label_scale) + 8;
    const int title_line_h = text_height(label_scale) + 6;

    int width = gap + columns * (tile_w + gap);
    // A long title widens the picture, but the tiles keep their size and stay at the left.
    for (const std::string &line : title) width = std::max(width, 2 * gap + text_width(line, label_scale));
    const int header_h = gap + static_cast<int>(title.size()) * title_line_h;

    canvas target;
    target.picture.width = width;
    target.picture.height = header_h + rows * (label_h + tile_h + gap) + gap / 2;
    target.picture.rgb.assign(static_cast<size_t>(target.picture.width) * target.picture.height * 3, 0);
    target.fill(0, 0, target.picture.width, target.picture.height, background);
    for (size_t k = 0; k < title.size(); ++k)
        target.text(title[k], gap, gap + static_cast<int>(k) * title_line_h, label_scale, k == 0 ? text_colour : dim_text);

    for (int k = 0; k < count; ++k) {
        const int left = gap + (k % columns) * (tile_w + gap);
        const int top = header_h + (k / columns) * (label_h + tile_h + gap);
        const bool is_element = k == count - 1;
        // The last k is one past the end of tiles, so tiles[k] may be read only when the cell is
        // not the element's.
        const std::string label = is_element ? "element, anchor red" : tiles[k].label;
        target.text(label, left, top + 4, label_scale_for(label, tile_w), text_colour);
        if (is_element) draw_element(target, element, left, top + label_h, tile_w, tile_h);
        else draw_image(target, tiles[k].image, left, top + label_h);
    }
    return target.picture;
}

}  // namespace tool
