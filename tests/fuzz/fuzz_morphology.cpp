// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target: the input picks an entry point, the image and mask sizes, the mask pattern and the
// pixels; the call's result must equal the oracle's, or, for sizes outside the contract, dst must
// stay untouched. Buffers sit against guard pages, so overruns fault even without ASan.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "hostile_sizes.hpp"
#include "oracle.hpp"
#include "test_data.hpp"

namespace {

using zrtest::operation;

// Reads the input front to back; once it runs out, a generator seeded by what was read continues.
class input_reader {
public:
    input_reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // The same input yields the same sequence even past its end, so a saved input replays the same
    // call. Adding 1 makes zero bytes feed the state with more than the bare multiplication.
    uint8_t byte() {
        if (position_ < size_) {
            const uint8_t b = data_[position_++];
            state_ = state_ * 6364136223846793005ull + b + 1;
            return b;
        }
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is used because the low bits of a generator modulo 2^64 repeat after short
        // periods.
        return uint8_t(state_ >> 56);
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

constexpr size_t hostile_count = std::size(zrtest::hostile_extents);

// The order matters: decode_mask casts the low two bits of a byte to this type, so reordering
// would change what existing inputs mean.
enum class mask_pattern { raw, bits, band, line };

// The int extents size the buffers and drive the oracle; the doubles are what the entry point
// receives. They differ when a fraction is added or the call is hostile.
struct call_shape {
    operation op;
    int width, height, mask_w, mask_h;
    double image_size[2], mask_size[2];
    bool hostile;
};

call_shape decode_shape(input_reader &in, int type_bytes) {
    // Bit 0 picks the operation, 0x10 wide images, 0x20 fractional sizes and 0x40 a hostile call.
    // Bits 1 and 2 have already picked the element type in LLVMFuzzerTestOneInput.
    const uint8_t flags = in.byte();
    call_shape s{};
    s.op = flags & 1 ? operation::erode : operation::dilate;
    const bool wide = flags & 0x10;
    const uint8_t w = in.byte(), h = in.byte(), mw = in.byte(), mh = in.byte();
    // Wide images are 40 to 3100 columns by 1 to 24 rows; the others have 0 to 39 each way, so
    // empty images occur too.
    s.width = wide ? 40 + w * 12 : w % 40;
    s.height = wide ? 1 + h % 24 : h % 40;
    // Most bytes give 0 to 19 cells; 240 to 255 give 20 to 80 in steps of 4.
    s.mask_w = mw < 240 ? mw % 20 : 20 + (mw - 240) * 4;
    s.mask_h = mh < 240 ? mh % 20 : 20 + (mh - 240) * 4;
    // Keep the brute-force reference cheap enough for thousands of runs a second.
    while (double(s.width) * s.height * s.mask_w * s.mask_h > 2e6) {
        // Halve the longer side of whichever has more cells, image or mask. A 3100 x 24 image with
        // an 80 x 80 mask ends as 48 x 24 with 40 x 40, a cost of 1843200.
        if (s.mask_w * s.mask_h > s.width * s.height)
            (s.mask_w > s.mask_h ? s.mask_w : s.mask_h) /= 2;
        else
            (s.width > s.height ? s.width : s.height) /= 2;
    }
    // The fraction goes only into the doubles, so the oracle, which gets the ints, demands that
    // 12.37 act as 12.
    const double fraction = flags & 0x20 ? (in.byte() % 100) / 100.0 : 0.0;
    s.image_size[0] = s.width + fraction;
    s.image_size[1] = s.height + fraction;
    s.mask_size[0] = s.mask_w + fraction;
    s.mask_size[1] = s.mask_h + fraction;

    s.hostile = flags & 0x40;
    if (s.hostile) {
        const uint8_t choice = in.byte();
        // The low two bits pick which of the four sizes is replaced, the upper six which bad value
        // it gets.
        const int position = choice & 3;
        double *sizes[4] = {&s.image_size[0], &s.image_size[1], &s.mask_size[0], &s.mask_size[1]};
        if ((choice >> 2) % (hostile_count + 2) == hostile_count) {
            s.mask_size[0] = s.mask_size[1] = 65536.0;  // each extent valid, the cell count is not
        } else if ((choice >> 2) % (hostile_count + 2) == hostile_count + 1 && type_bytes > 1) {
            // For 2-byte elements this is 2^30 columns, so a line takes 2^31 bytes, one more than
            // INT32_MAX. One-byte types skip this case and take a table value instead.
            s.image_size[0] = std::ceil(2147483648.0 / type_bytes);  // a line too long for a 32-bit step
            s.height = s.height == 0 ? 1 : s.height;
            s.image_size[1] = s.height;
        } else {
            *sizes[position] = zrtest::hostile_extents[(choice >> 2) % hostile_count].value;
        }
    }
    return s;
}

std::vector<uint8_t> decode_mask(input_reader &in, int width, int height) {
    std::vector<uint8_t> mask(size_t(width) * height, 0);
    // An empty mask has to leave here, since the band and line patterns take remainders by width
    // and height.
    if (mask.empty()) return mask;
    const uint8_t choice = in.byte();
    // On-cells are 1, 2 or 255, so a call that tests for one particular nonzero value would differ
    // from the oracle.
    const uint8_t on = choice & 0x80 ? 255 : (choice & 0x40 ? 2 : 1);
    switch (mask_pattern(choice & 3)) {
    case mask_pattern::raw:
        for (uint8_t &cell : mask) {
            const uint8_t b = in.byte();
            // 95 of the 256 byte values pass, and they keep their own value, so on-cells within
            // one mask vary.
            cell = b > 160 ? b : 0;
        }
        break;
    case mask_pattern::bits:
        for (size_t i = 0; i < mask.size(); i += 8) {
            const uint8_t b = in.byte();
            // The lowest bit comes first: 0x05 turns on cells 0 and 2 of its group of eight. The
            // bound on i + k cuts off the last group.
            for (size_t k = 0; k < 8 && i + k < mask.size(); ++k) mask[i + k] = (b >> k) & 1 ? on : 0;
        }
        break;
    case mask_pattern::band: {
        // Identical rows over a band: the separable path.
        const int first = in.byte() % height;
        // The band cannot pass the last row: with height 6 and first 4, rows is 1 or 2.
        const int rows = 1 + in.byte() % (height - first);
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int p = 0; p < width; p += 8) {
            const uint8_t b = in.byte();
            for (int k = 0; k < 8 && p + k < width; ++k) row[p + k] = (b >> k) & 1 ? on : 0;
        }
        for (int q = first; q < first + rows; ++q)
            for (int p = 0; p < width; ++p) mask[size_t(q) * width + p] = row[p];
        break;
    }
    case mask_pattern::line: {
        // Equally spaced cells: the line path.
        int col = in.byte() % width, row = in.byte() % height;
        const uint8_t step = in.byte();
        // step_col runs from -3 to 3 and step_row from 0 to 3, so lines lean either way but never
        // go up; the loop below therefore needs no check for row < 0.
        int step_col = int(step % 7) - 3, step_row = (step >> 3) % 4;
        // A zero step would put every cell on the same spot.
        if (step_col == 0 && step_row == 0) step_col = 1;
        for (int cells = 1 + in.byte() % 64; cells > 0; --cells) {
            if (col < 0 || col >= width || row >= height) break;
            mask[size_t(row) * width + col] = on;
            col += step_col;
            row += step_row;
        }
        break;
    }
    }
    return mask;
}

// Bytes from 0xf0 pick special values: for real32, 0 a NaN and 1 .. 7 the first seven special
// values; for the integer types the special values in turn.
template <class T>
T decode_special(unsigned k) {
    const std::vector<T> &specials = zrtest::special_values<T>();
    if constexpr (std::is_floating_point_v<T>) {
        if (k == 0) return zrtest::float_from_bits(zrtest::nan_patterns[0]);
        return specials[(k - 1) % specials.size()];
    } else {
        return specials[k % specials.size()];
    }
}

template <class T>
T decode_pixel(uint8_t b) {
    // Only the low three bits matter here, so 0xf0 and 0xf8 give the same special.
    if (b >= 0xf0) return decode_special<T>(b & 7);
    // The remaining bytes, 0 to 239, map to -60 to 59.5 in halves.
    if constexpr (std::is_same_v<T, float>) return (int(b) - 120) * 0.5f;
    // Spreads the bytes over -32760 to 32487, nearly the whole range without overflow.
    if constexpr (std::is_same_v<T, int16_t>) return int16_t((int(b) - 120) * 273);
    if constexpr (std::is_same_v<T, uint16_t>) return uint16_t(b * 273);
    return T(b);
}

template <class T>
[[noreturn]] void report(const call_shape &s, const char *what, size_t index, T got, T want) {
    std::fprintf(stderr, "%s image (%g, %g) mask (%g, %g): %s at element %zu: %.9g, expected %.9g\n",
                 zrtest::entry_point_name<T>(s.op).c_str(), s.image_size[0], s.image_size[1], s.mask_size[0], s.mask_size[1], what, index,
                 double(got), double(want));
    // The abort makes libFuzzer record the input as a crash.
    std::abort();
}

// Shape, mask and pixels are read in this order from one stream, so changing what one step
// consumes shifts everything after it.
template <class T>
void run_case(input_reader &in) {
    const call_shape s = decode_shape(in, int(sizeof(T)));
    const std::vector<uint8_t> mask_bytes = decode_mask(in, s.mask_w, s.mask_h);
    // Even a hostile call gets buffers of the small decoded size, not of the size it declares.
    const size_t count = size_t(s.width) * s.height;
    std::vector<T> pixels(count);
    // pixels stays apart from the guarded src, both to detect writes to src and to feed the
    // oracle.
    for (T &v : pixels) v = decode_pixel<T>(in.byte());

    zrtest::guarded_array<T> src(count), dst(count);
    zrtest::guarded_array<uint8_t> mask(mask_bytes.size());
    std::copy(pixels.begin(), pixels.end(), src.data());
    std::copy(mask_bytes.begin(), mask_bytes.end(), mask.data());
    // 0x77 is below 0xf0, so the fill is an ordinary value: 119 for uint8, -273 for int16, -0.5
    // for float.
    const T fill = decode_pixel<T>(0x77);
    for (size_t i = 0; i < count; ++i) dst[i] = fill;

    zrtest::entry_point<T>(s.op)(src.data(), s.image_size, mask.data(), s.mask_size, dst.data());

    for (size_t i = 0; i < count; ++i)
        if (!zrtest::same_bits(src[i], pixels[i])) report(s, "source written", i, src[i], pixels[i]);
    // A hostile call has no expected result; every element of dst must still hold the fill, and
    // the oracle is not run.
    if (s.hostile) {
        for (size_t i = 0; i < count; ++i)
            if (!zrtest::same_bits(dst[i], fill)) report(s, "out-of-contract call wrote dst", i, dst[i], fill);
        return;
    }
    const std::vector<T> expected =
        zrtest::entry_point_reference(s.op, pixels.data(), s.width, s.height, mask_bytes.data(), s.mask_w, s.mask_h);
    for (size_t i = 0; i < count; ++i)
        if (!zrtest::same_value(dst[i], expected[i])) report(s, "result differs from the oracle", i, dst[i], expected[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The type is taken from data[0], so an empty input has to return first.
    if (size == 0) return 0;
    // The type comes from the first byte's upper bits; decode_shape reads that byte again for the rest.
    const int type = (data[0] >> 1) & 3;
    input_reader in(data, size);
    // A first byte of 0x43 gives type 1, int16; decode_shape then reads the same byte as a hostile
    // erode.
    switch (type) {
    case 0: run_case<uint8_t>(in); break;
    case 1: run_case<int16_t>(in); break;
    case 2: run_case<uint16_t>(in); break;
    default: run_case<float>(in); break;
    }
    return 0;
}
