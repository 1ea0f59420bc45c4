// SPDX-License-Identifier: BSD-3-Clause
// The edge cases of the real libraries: empty masks, real32 infinities and NaN, fractional and zero
// extents, openings and closings by even masks, and a source that is never written.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "oracle.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using zrtest::bits_of;
using zrtest::entry_point_row;
using zrtest::float_from_bits;
using zrtest::operation;

// Calls the entry points with degenerate or awkward input and checks what they leave in dst,
// against bit patterns written out by hand or against the oracle's result. The first tests work on
// raw bytes through a row of the entry-point table, so one body serves every element size; their
// destinations start as a fill byte, which shows a stray write. The typed tests go through
// entry_point<T>(op) instead and chain calls where an opening or closing is wanted. No state
// passes from one test to the next: each builds its own source, mask and destination.
constexpr unsigned char untouched = 0xcd;

// An identity value written one element too far is noticed, because none of the expected patterns
// (0, 255, 0x8000, 0x7fff, 0xffff and the two infinities) contains the byte 0xcd. A count of zero
// gives true.
bool all_untouched(const unsigned char *bytes, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (bytes[k] != untouched) return false;
    return true;
}

// The index counts elements, not bytes. Only element_size bytes are copied into a zeroed word, so
// on a little-endian machine a 16-bit 0x8000 compares as 0x8000u, with no sign extension. The size
// must not exceed 4, the width of the word.
uint32_t element_bits(const std::vector<unsigned char> &image, size_t index, int element_size) {
    uint32_t bits = 0;
    std::memcpy(&bits, image.data() + index * size_t(element_size), size_t(element_size));
    return bits;
}

// Elements are handled as bytes here, since the type behind a row is known only at run time,
// through its element_size.
class EveryEntryPoint : public ::testing::TestWithParam<entry_point_row> {
protected:
    const entry_point_row &row() const { return GetParam(); }
    // The fill is per byte but the length is in elements: 13 elements of a 4-byte type give 52
    // bytes.
    std::vector<unsigned char> blank(size_t elements) const {
        return std::vector<unsigned char>(elements * size_t(row().element_size), untouched);
    }
};

// With no cell on, each pixel is the maximum or minimum over nothing: the lowest value of the type
// for a dilation, the highest for an erosion, and the infinities for real32. A mask can be empty
// through its cells or through a zero extent, and both must give the same fill.
TEST_P(EveryEntryPoint, EmptyMaskFillsTheIdentityOfTheOperation) {
    // Written out rather than derived, so that this table and the library cannot share a mistake.
    const std::map<std::string, uint32_t> empty_bits = {
        {"dilate_uint8_ipp", 0u},          {"erode_uint8_ipp", 255u},          {"dilate_int16_ipp", 0x8000u},
        {"erode_int16_ipp", 0x7fffu},      {"dilate_uint16_ipp", 0u},          {"erode_uint16_ipp", 0xffffu},
        {"dilate_real32_ipp", 0xff800000u}, {"erode_real32_ipp", 0x7f800000u}};
    // at() throws for a name that has no row above, so an entry point added to the list without an
    // expected value fails here instead of passing unchecked.
    const uint32_t expected = empty_bits.at(row().name);
    // The byte 0x11 repeated equals none of the expected patterns, so a call that merely copied
    // src would fail.
    const std::vector<unsigned char> src(12 * size_t(row().element_size), 0x11);
    const double image_size[2] = {4, 3};
    const uint8_t zeros[9] = {};
    const struct {
        const char *what;
        double mask_size[2];
    } masks[] = {{"3 x 3 zero bytes", {3, 3}}, {"width 0", {0, 3}}, {"height 0", {3, 0}}, {"0 x 0", {0, 0}}};
    for (const auto &mask : masks) {
        SCOPED_TRACE(mask.what);
        // The 4 x 3 image takes 12 elements; the thirteenth is a guard that must keep its fill.
        std::vector<unsigned char> dst = blank(13);
        row().call(src.data(), image_size, zeros, mask.mask_size, dst.data());
        for (size_t k = 0; k < 12; ++k) ASSERT_EQ(element_bits(dst, k, row().element_size), expected) << "element " << k;
        EXPECT_TRUE(all_untouched(dst.data() + 12 * size_t(row().element_size), size_t(row().element_size)))
            << "written past the image";
    }
}

// An empty mask asks for a fill rather than a search, so each size runs with both masks: neither
// way may write when the image has no elements.
TEST_P(EveryEntryPoint, ImagesOfNoElementsAreNotWritten) {
    const unsigned char src[64] = {};
    // On-cells are not all 1: any nonzero byte is meant to select its position, hence the 2.
    const uint8_t on[9] = {0, 1, 0, 1, 1, 1, 0, 2, 0};
    const uint8_t zeros[9] = {};
    // The last size has no elements only after truncation: 0.5 becomes 0, giving 0 x 7.
    const double image_sizes[][2] = {{0, 5}, {5, 0}, {0, 0}, {0.5, 7}};
    const double mask_size[2] = {3, 3};
    for (const auto &size : image_sizes) {
        for (const uint8_t *mask : {on, zeros}) {
            SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                         (mask == on ? ", mask on" : ", mask empty"));
            std::vector<unsigned char> dst = blank(8);
            row().call(src, size, mask, mask_size, dst.data());
            EXPECT_TRUE(all_untouched(dst.data(), dst.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EightEntryPoints, EveryEntryPoint, ::testing::ValuesIn(zrtest::all_entry_points()),
                         [](const ::testing::TestParamInfo<entry_point_row> &info) { return info.param.name; });

// Values are given as bit patterns because a decimal literal cannot spell a NaN, and neighbours
// such as 0x7f7ffffe and 0x7f7fffff are easily confused in decimal.
std::vector<float> floats(const std::vector<uint32_t> &patterns) {
    std::vector<float> values;
    for (uint32_t bits : patterns) values.push_back(float_from_bits(bits));
    return values;
}

// A wanted NaN accepts a NaN of any sign and payload; everything else must agree bit for bit, so
// -0 and +0 count as different. The size check returns early, which keeps the loop inside both
// vectors.
void expect_bits(const std::vector<float> &got, const std::vector<uint32_t> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        if (std::isnan(float_from_bits(want[k])))
            EXPECT_TRUE(std::isnan(got[k])) << "element " << k;
        else
            EXPECT_EQ(bits_of(got[k]), want[k]) << "element " << k;
    }
}

// Each window holds just its own pixel, so either operation returns the image itself, apart from
// the two largest finite magnitudes. Their neighbours one bit below, the smallest denormal and -0
// must come through with their bits intact.
TEST(Real32, OneByOneMaskReturnsTheImageWithLargestMagnitudesAsInfinities) {
    const std::vector<float> src = floats({0x7f7fffffu, 0xff7fffffu, 0x7f7ffffeu, 0xff7ffffeu, 0x7f800000u,
                                           0xff800000u, 0x7fc00000u, 0x3fc00000u, 0x00000001u, 0x80000000u});
    const std::vector<uint32_t> want = {0x7f800000u, 0xff800000u, 0x7f7ffffeu, 0xff7ffffeu, 0x7f800000u,
                                        0xff800000u, 0x7fc00000u, 0x3fc00000u, 0x00000001u, 0x80000000u};
    const double image_size[2] = {5, 2};
    const double mask_size[2] = {1, 1};
    // A cell of 255 must count as on; were it taken as off, the mask would be empty and the result
    // a plain fill.
    const uint8_t mask = 255;
    for (const operation op : zrtest::both_operations) {
        SCOPED_TRACE(zrtest::operation_name(op));
        std::vector<float> dst(10);
        zrtest::entry_point<float>(op)(src.data(), image_size, &mask, mask_size, dst.data());
        expect_bits(dst, want);
    }
}

// The only on-element is the last one of a 3-element line: at the far edge it selects a position
// outside the image, which reads as the border and comes back as the empty value.
TEST(Real32, OffCentreElementOutsideTheImageGivesInfinity) {
    const std::vector<float> src = {1.0f, 2.0f, 3.0f, 4.0f};
    const uint8_t mask[3] = {0, 0, 1};
    const uint32_t inf = 0x7f800000u, minus_inf = 0xff800000u;
    // The same four pixels and three cells are laid out first as a row, then as a column, so one
    // pair of expected results covers both directions.
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "1 x 3 row" : "3 x 1 column");
        const double image_size[2] = {horizontal ? 4.0 : 1.0, horizontal ? 1.0 : 4.0};
        const double mask_size[2] = {horizontal ? 3.0 : 1.0, horizontal ? 1.0 : 3.0};
        std::vector<float> eroded(4), dilated(4);
        erode_real32_ipp(src.data(), image_size, mask, mask_size, eroded.data());
        dilate_real32_ipp(src.data(), image_size, mask, mask_size, dilated.data());
        // erode(f)(i) = f(i + 1), dilate(f)(i) = f(i - 1)
        expect_bits(eroded, {bits_of(2.0f), bits_of(3.0f), bits_of(4.0f), inf});
        // Pixel 0 selects position -1, outside the image. The border must not raise a maximum, so
        // it reads as minus infinity, and with nothing else selected that value is the result.
        expect_bits(dilated, {minus_inf, bits_of(1.0f), bits_of(2.0f), bits_of(3.0f)});
    }
}

// A NaN spreads to every pixel whose window selects it, even where an infinity is also selected,
// and nowhere else: a hole in the mask keeps it from its own pixel. Every kind of NaN, whatever
// its sign or payload, since the engine orders floats by their bits.
TEST(Real32, NaNAtASelectedPositionGivesNaN) {
    const int w = 9, h = 7;
    for (const uint32_t nan_bits : zrtest::nan_patterns) {
        SCOPED_TRACE(::testing::Message() << "NaN 0x" << std::hex << nan_bits);
        std::vector<float> src(size_t(w * h));
        // The background stays between -5 and 5, so any NaN or infinity in the result comes from
        // the three pixels set below.
        for (int k = 0; k < w * h; ++k) src[size_t(k)] = float(k % 11) - 5.0f;
        // Copied as bytes so that no floating-point move can alter the sign or payload under test.
        std::memcpy(&src[size_t(4 + 3 * w)], &nan_bits, sizeof nan_bits);
        // The infinities sit on either side of the NaN at (4, 3). The window of (4, 2) selects all
        // three, so an infinity would win there if NaN did not; the window of (4, 3) selects both
        // infinities but not the NaN, and must stay free of it.
        src[size_t(5 + 3 * w)] = std::numeric_limits<float>::infinity();
        src[size_t(3 + 3 * w)] = -std::numeric_limits<float>::infinity();
        const uint8_t ring[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
        const double image_size[2] = {double(w), double(h)};
        const double mask_size[2] = {3, 3};
        for (const operation op : zrtest::both_operations) {
            SCOPED_TRACE(zrtest::operation_name(op));
            std::vector<float> dst(src.size());
            zrtest::entry_point<float>(op)(src.data(), image_size, ring, mask_size, dst.data());
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    // These are the eight neighbours of (4, 3) without the pixel itself. The ring
                    // is symmetric about its centre, so one condition holds for erosion and
                    // dilation alike.
                    const bool near_nan = std::abs(i - 4) <= 1 && std::abs(j - 3) <= 1 && !(i == 4 && j == 3);
                    EXPECT_EQ(std::isnan(dst[size_t(i + j * w)]), near_nan) << "(" << i << ", " << j << ")";
                }
            // The check above only tells NaN from other values; this one compares the values of
            // the remaining pixels with the oracle's.
            std::vector<uint8_t> mask(ring, ring + 9);
            const std::string difference =
                zrtest::first_difference(dst, zrtest::entry_point_reference(op, src, w, h, mask, 3, 3), w);
            EXPECT_TRUE(difference.empty()) << difference;
        }
    }
}

template <class T>
class Typed : public ::testing::Test {};
TYPED_TEST_SUITE(Typed, zrtest::gtest_element_types);

TYPED_TEST(Typed, FractionalSizesAreTruncated) {
    using T = TypeParam;
    // Eight elements are exactly the 4 x 2 image that 4.7 x 2.0 truncates to, and the mask becomes
    // 3 x 1, the three cells given. Rounding up would make the image 5 x 2.
    const std::vector<T> src = zrtest::random_image<T>(8, 77);
    const double image_size[2] = {4.7, 2.0};
    const double mask_size[2] = {3.9, 1.99};
    const std::vector<uint8_t> mask = {0, 1, 1};
    for (const operation op : zrtest::both_operations) {
        // The last two elements are guards: a width taken as 5 would write ten values and change
        // them.
        std::vector<T> dst(10, T(7));
        zrtest::entry_point<T>(op)(src.data(), image_size, mask.data(), mask_size, dst.data());
        const std::vector<T> want = zrtest::entry_point_reference(op, src, 4, 2, mask, 3, 1);
        EXPECT_TRUE(zrtest::first_difference(std::vector<T>(dst.begin(), dst.begin() + 8), want, 4).empty());
        EXPECT_EQ(dst[8], T(7));
        EXPECT_EQ(dst[9], T(7));
    }
}

// src must hold w * h elements. The result has the same size, so it can be the source of the next
// call, which is how openings and closings are built here.
template <class T>
std::vector<T> apply(operation op, const std::vector<T> &src, int w, int h, const std::vector<uint8_t> &mask, int mw,
                     int mh) {
    const double image_size[2] = {double(w), double(h)};
    const double mask_size[2] = {double(mw), double(mh)};
    std::vector<T> dst(src.size());
    zrtest::entry_point<T>(op)(src.data(), image_size, mask.data(), mask_size, dst.data());
    return dst;
}

// An opening is an erosion followed by a dilation, a closing the reverse.
struct composition {
    const char *name;
    operation first, second;
    // The first operation is enough to tell the two apart, as the table below holds only these two
    // pairs.
    bool opening() const { return first == operation::erode; }
};
constexpr composition opening_and_closing[] = {{"opening", operation::erode, operation::dilate},
                                               {"closing", operation::dilate, operation::erode}};

// An image that is open by a 4 x 2 rectangle (a 4 x 2 block on a plain ground) comes back from the
// opening unchanged, and its negative from the closing: neither shifts it by the even extents.
TYPED_TEST(Typed, OpeningAndClosingByAnEvenMaskDoNotShift) {
    using T = TypeParam;
    const int w = 12, h = 9;
    const T low = T(3), high = T(90);
    const std::vector<uint8_t> rectangle(8, 1);
    for (const composition &c : opening_and_closing) {
        SCOPED_TRACE(c.name);
        std::vector<T> image(size_t(w * h), c.opening() ? low : high);
        // The block covers columns 5 to 8 and rows 3 to 4, the exact size of the mask, so the
        // first operation shrinks it to a single pixel and the second has to grow it back.
        for (int j = 3; j <= 4; ++j)
            for (int i = 5; i <= 8; ++i) image[size_t(i + j * w)] = c.opening() ? high : low;
        // Say the first call leaves its pixel at column 5 + a, for a mask anchored at column a,
        // and the second is anchored at b. The block then returns to columns 2 + a + b to 5 + a +
        // b, so a + b must be 3. With one anchor for both, 2a would be even and the block would
        // land beside its place.
        const std::vector<T> first = apply(c.first, image, w, h, rectangle, 4, 2);
        const std::vector<T> result = apply(c.second, first, w, h, rectangle, 4, 2);
        EXPECT_TRUE(zrtest::first_difference(result, image, w).empty()) << zrtest::first_difference(result, image, w);
    }
}

// On random images: the opening lies below the image, the closing above, both equal the
// oracle's and both are idempotent, which a shift between the two operations would break.
TYPED_TEST(Typed, RandomOpeningsAndClosingsByEvenMasksAreIdempotentAndUnshifted) {
    using T = TypeParam;
    const int w = 37, h = 29;
    const struct {
        zrtest::mask_shape shape;
        int mw, mh;
    } masks[] = {{zrtest::mask_shape::full, 4, 2},
                 {zrtest::mask_shape::full, 2, 6},
                 {zrtest::mask_shape::random_dense, 6, 4},
                 {zrtest::mask_shape::disk, 8, 8},
                 {zrtest::mask_shape::anti_diagonal, 4, 4}};
    // Raised once per mask: the image and the random cells of one case share a seed, while no two
    // cases do.
    uint64_t seed = 300;
    for (const auto &m : masks) {
        SCOPED_TRACE(std::string(zrtest::mask_shape_name(m.shape)) + " " + std::to_string(m.mw) + " x " +
                     std::to_string(m.mh));
        // No special values: an erosion to the largest finite magnitude would come back as infinity.
        const std::vector<T> image = zrtest::random_image<T>(size_t(w * h), ++seed, 0.0);
        const std::vector<uint8_t> mask = zrtest::make_mask(m.shape, m.mw, m.mh, seed);
        for (const composition &c : opening_and_closing) {
            SCOPED_TRACE(c.name);
            const std::vector<T> once =
                apply(c.second, apply(c.first, image, w, h, mask, m.mw, m.mh), w, h, mask, m.mw, m.mh);
            const std::vector<T> want = zrtest::entry_point_reference(
                c.second, zrtest::entry_point_reference(c.first, image, w, h, mask, m.mw, m.mh), w, h, mask, m.mw,
                m.mh);
            EXPECT_TRUE(zrtest::first_difference(once, want, w).empty()) << zrtest::first_difference(once, want, w);
            // The order must hold at the edges too, where positions outside the image leave the
            // result alone. A NaN would fail either comparison, so this relies on an image without
            // one.
            for (size_t k = 0; k < image.size(); ++k)
                ASSERT_TRUE(c.opening() ? once[k] <= image[k] : once[k] >= image[k]) << "pixel " << k;
            // The second round starts from the first result, so a shift of even one pixel per
            // round would add up and show here.
            const std::vector<T> twice =
                apply(c.second, apply(c.first, once, w, h, mask, m.mw, m.mh), w, h, mask, m.mw, m.mh);
            EXPECT_TRUE(zrtest::first_difference(twice, once, w).empty()) << zrtest::first_difference(twice, once, w);
        }
    }
}

// The source sits in read-only pages: any write to it ends the test with a fault.
TYPED_TEST(Typed, SourceIsNeverWritten) {
    using T = TypeParam;
    const int w = 53, h = 21;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Protection works on whole pages, so the size is rounded up: 53 x 21 floats take 4452 bytes,
    // which become 8192 with pages of 4096.
    const size_t bytes = (size_t(w * h) * sizeof(T) + page - 1) / page * page;
    // The pages start out writable because the image still has to be copied in; mprotect takes
    // that right away afterwards.
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::vector<T> image = zrtest::random_image<T>(size_t(w * h), 4242, 0.1, 0.01);
    std::memcpy(pages, image.data(), image.size() * sizeof(T));
    ASSERT_EQ(mprotect(pages, bytes, PROT_READ), 0);
    const T *src = static_cast<const T *>(pages);

    // The cases run from a single cell to a mask of 60 rows, far taller than the 21-row image.
    const struct {
        zrtest::mask_shape shape;
        int mw, mh;
    } masks[] = {{zrtest::mask_shape::full, 1, 1},
                 {zrtest::mask_shape::disk, 5, 5},
                 {zrtest::mask_shape::random_sparse, 9, 4},
                 {zrtest::mask_shape::full, 2, 60}};
    for (const auto &m : masks) {
        const std::vector<uint8_t> mask = zrtest::make_mask(m.shape, m.mw, m.mh, 17);
        const double image_size[2] = {double(w), double(h)};
        const double mask_size[2] = {double(m.mw), double(m.mh)};
        for (const operation op : zrtest::both_operations) {
            std::vector<T> dst(image.size());
            zrtest::entry_point<T>(op)(src, image_size, mask.data(), mask_size, dst.data());
            // The reference is computed from the ordinary copy in image, so it does not depend on
            // the protected pages.
            const std::vector<T> want = zrtest::entry_point_reference(op, image, w, h, mask, m.mw, m.mh);
            EXPECT_TRUE(zrtest::first_difference(dst, want, w).empty()) << zrtest::first_difference(dst, want, w);
        }
    }
    // The checks in the loops are EXPECTs, which do not return on failure, so a mismatch still
    // reaches this call.
    munmap(pages, bytes);
}

}  // namespace
