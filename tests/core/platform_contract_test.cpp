// SPDX-License-Identifier: BSD-3-Clause
// The platform library's own contract, called directly: the allocator's blocks, the buffers the
// size query promises, exact results with the platform's anchors, smaller operation sizes and
// padded line steps, and altered specifications. Its refusals of bad arguments are in
// platform_refusals_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oracle.hpp"
#include "platform_functions.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"
#include "zripp.h"

namespace {

TEST(Allocator, ReturnsWritableBlocksAlignedTo64Bytes) {
    for (const int len : {1, 2, 63, 64, 65, 1000, 4096, 1 << 20}) {
        uint8_t *block = ippsMalloc_8u(len);
        ASSERT_NE(block, nullptr) << len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << len;
        std::memset(block, 0xab, size_t(len));
        ippsFree(block);
    }
}

using zrtest::operation;

template <class T>
using platform = zrtest::platform_functions<T>;

// A block from the platform allocator, freed on scope exit.
struct block {
    uint8_t *bytes;
    int length;
    // Filled, so that snapshots compare defined bytes.
    explicit block(int len) : bytes(ippsMalloc_8u(len > 0 ? len : 1)), length(len > 0 ? len : 1) {
        std::memset(bytes, 0xa5, size_t(length));
    }
    ~block() { ippsFree(bytes); }
    block(const block &) = delete;
    block &operator=(const block &) = delete;
    std::vector<uint8_t> snapshot() const { return {bytes, bytes + length}; }
};

// A specification and work buffer prepared by Init, for the element type T.
template <class T>
struct prepared {
    int spec_size = 0, buffer_size = 0;
    std::unique_ptr<block> spec, buffer;
    prepared(zripp_size roi, const std::vector<uint8_t> &mask, zripp_size mask_size) {
        EXPECT_EQ(platform<T>::get_size(roi, mask_size, &spec_size, &buffer_size), zripp_ok);
        spec = std::make_unique<block>(spec_size);
        buffer = std::make_unique<block>(buffer_size);
        EXPECT_EQ(platform<T>::init(roi, mask.data(), mask_size, reinterpret_cast<zripp_morph_spec *>(spec->bytes),
                                    buffer->bytes),
                  zripp_ok);
    }
    zripp_morph_spec *morph_spec() const { return reinterpret_cast<zripp_morph_spec *>(spec->bytes); }
};

// The border value the entry points hand over: the lowest finite value for dilation, the highest
// for erosion.
template <class T>
T border_for(operation op) {
    return op == operation::dilate ? zrtest::extremes<T>::lowest_finite : zrtest::extremes<T>::highest_finite;
}

template <class T>
zripp_status run(operation op, const T *src, int src_step, T *dst, int dst_step, zripp_size roi, int border,
                 const zripp_morph_spec *spec, uint8_t *buffer) {
    return zrtest::platform_operation<T>(op)(src, src_step, dst, dst_step, roi, border, border_for<T>(op), spec,
                                             buffer);
}

template <class T>
class PlatformContract : public ::testing::Test {};
TYPED_TEST_SUITE(PlatformContract, zrtest::gtest_element_types);

// Only the cells within an image extent of either anchor can meet the image, so the buffers
// follow that part of the mask: on a 16 x 16 image no mask costs more than a 32 x 32 one (31
// columns around one anchor, and one more for the other anchor of an even extent), and a mask
// is refused only when it is that large within the image's reach.
TYPED_TEST(PlatformContract, SizeQueryBoundsTheMaskToTheImagesReach) {
    using P = platform<TypeParam>;
    auto sizes = [](zripp_size image, zripp_size mask) {
        int spec_size = -1, buffer_size = -1;
        EXPECT_EQ(P::get_size(image, mask, &spec_size, &buffer_size), zripp_ok)
            << "image " << image.width << " x " << image.height << ", mask " << mask.width << " x " << mask.height;
        return std::make_pair(spec_size, buffer_size);
    };
    const zripp_size small{16, 16};
    const auto bound = sizes(small, {32, 32});
    for (const zripp_size mask : {zripp_size{9000, 9000}, zripp_size{9001, 9001}, zripp_size{40000, 40000},
                                  zripp_size{1, 2711468}, zripp_size{2711468, 1}, zripp_size{33, 32}}) {
        const auto got = sizes(small, mask);
        EXPECT_LE(got.first, bound.first) << mask.width << " x " << mask.height;
        EXPECT_LE(got.second, bound.second) << mask.width << " x " << mask.height;
    }
    EXPECT_EQ(sizes(small, {31, 31}), sizes(small, {9001, 9001}));
    // A thin mask on a wide image: its height is bounded by the image's, not refused.
    sizes({4096, 4096}, {1, 2711468});
    // As large as the image: the whole mask is within reach, and the buffers would pass 2^31 - 1.
    int spec_size = -77, buffer_size = -77;
    EXPECT_EQ(P::get_size({10000, 10000}, {10000, 10000}, &spec_size, &buffer_size), zripp_err_overflow);
    sizes(small, {10000, 10000});
    // The edge of that limit (docs/entry-points.md): the largest square served on an image of its
    // size, and the next one refused.
    const int largest = sizeof(TypeParam) == 1 ? 9742 : sizeof(TypeParam) == 2 ? 7873 : 5937;
    sizes({largest, largest}, {largest, largest});
    EXPECT_EQ(P::get_size({largest + 1, largest + 1}, {largest + 1, largest + 1}, &spec_size, &buffer_size),
              zripp_err_overflow);
}

// The anchors by hand on a 2 x 1 mask whose first cell is on: erosion places cell 0 on the pixel
// ((2 - 1) / 2 = 0), dilation places cell 1 (2 / 2 = 1) and does not reflect.
TYPED_TEST(PlatformContract, AnchorsOfAnEvenMask) {
    using T = TypeParam;
    const std::vector<uint8_t> mask = {1, 0};
    const zripp_size line{4, 1}, two_by_one{2, 1};
    const prepared<T> p(line, mask, two_by_one);
    const std::vector<T> src = {T(10), T(20), T(30), T(40)};
    std::vector<T> eroded(4), dilated(4);
    const int step = 4 * int(sizeof(T));
    ASSERT_EQ(run<T>(operation::erode, src.data(), step, eroded.data(), step, line, 6, p.morph_spec(), p.buffer->bytes),
              zripp_ok);
    ASSERT_EQ(run<T>(operation::dilate, src.data(), step, dilated.data(), step, line, 6, p.morph_spec(),
                     p.buffer->bytes),
              zripp_ok);
    EXPECT_EQ(eroded, src);
    EXPECT_EQ(dilated, (std::vector<T>{zrtest::extremes<T>::lowest_finite, T(10), T(20), T(30)}));
}

// Init for a 40 x 30 image; the operations on 25 x 17 and 40 x 30 images in rows with padding,
// which must stay as they were.
TYPED_TEST(PlatformContract, SmallerOperationSizesAndPaddedStepsAreExact) {
    using T = TypeParam;
    const zripp_size init_roi{40, 30};
    const int mw = 6, mh = 5;
    uint64_t seed = 60;
    for (const zrtest::mask_shape shape : zrtest::all_mask_shapes) {
        const std::vector<uint8_t> mask = zrtest::make_mask(shape, mw, mh, ++seed);
        const prepared<T> p(init_roi, mask, {mw, mh});
        for (const zripp_size op_roi : {zripp_size{25, 17}, zripp_size{40, 30}, zripp_size{1, 1}}) {
            for (const int pad : {0, 3}) {
                SCOPED_TRACE(std::string(zrtest::mask_shape_name(shape)) + ", " + std::to_string(op_roi.width) +
                             " x " + std::to_string(op_roi.height) + ", padding " + std::to_string(pad));
                const int w = op_roi.width, h = op_roi.height;
                const int src_pitch = w + pad, dst_pitch = w + 2 * pad;
                const std::vector<T> image = zrtest::random_image<T>(size_t(w * h), seed * 7 + size_t(pad));
                std::vector<T> src(size_t(src_pitch * h), T(0));
                for (int j = 0; j < h; ++j)
                    std::copy(image.begin() + j * w, image.begin() + (j + 1) * w, src.begin() + j * src_pitch);
                for (const operation op : zrtest::both_operations) {
                    std::vector<T> dst(size_t(dst_pitch * h), T(5));
                    ASSERT_EQ(run<T>(op, src.data(), src_pitch * int(sizeof(T)), dst.data(),
                                     dst_pitch * int(sizeof(T)), op_roi, 6, p.morph_spec(), p.buffer->bytes),
                              zripp_ok);
                    std::vector<T> got;
                    for (int j = 0; j < h; ++j) {
                        got.insert(got.end(), dst.begin() + j * dst_pitch, dst.begin() + j * dst_pitch + w);
                        for (int i = w; i < dst_pitch; ++i)
                            ASSERT_EQ(dst[size_t(i + j * dst_pitch)], T(5)) << "padding written at line " << j;
                    }
                    const std::vector<T> want =
                        zrtest::platform_reference(op, image.data(), w, w, h, mask.data(), mw, mh, border_for<T>(op));
                    const std::string difference = zrtest::first_difference(got, want, w);
                    EXPECT_TRUE(difference.empty()) << zrtest::operation_name(op) << ": " << difference;
                }
            }
        }
    }
}

}  // namespace

// A specification altered after Init, one bit at a time, anywhere in it: the operation refuses it
// without writing, or (for bytes the plan does not use) gives the exact result. Never a wrong
// result, never a read outside the buffers.
TYPED_TEST(PlatformContract, OperationsRefuseAnAlteredSpecification) {
    using T = TypeParam;
    const zripp_size image{20, 10}, mask_extent{5, 3};
    const std::vector<uint8_t> mask = {1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1};
    const prepared<T> p(image, mask, mask_extent);
    const std::vector<T> src = zrtest::random_image<T>(size_t(image.width * image.height), 91);
    const int step = image.width * int(sizeof(T));
    const std::vector<uint8_t> pristine = p.spec->snapshot();
    int refused = 0;
    for (const operation op : zrtest::both_operations) {
        const std::vector<T> want = zrtest::platform_reference(op, src.data(), image.width, image.width, image.height,
                                                               mask.data(), mask_extent.width, mask_extent.height,
                                                               border_for<T>(op));
        for (int byte = 0; byte < p.spec_size; ++byte) {
            for (const int bit : {0, 7}) {
                std::memcpy(p.spec->bytes, pristine.data(), pristine.size());
                p.spec->bytes[byte] ^= uint8_t(1u << bit);
                std::vector<T> dst(src.size(), T(3));
                const zripp_status status =
                    run<T>(op, src.data(), step, dst.data(), step, image, 6, p.morph_spec(), p.buffer->bytes);
                SCOPED_TRACE("byte " + std::to_string(byte) + ", bit " + std::to_string(bit));
                if (status == zripp_err_spec) {
                    ++refused;
                    ASSERT_EQ(dst, std::vector<T>(src.size(), T(3)));
                } else {
                    ASSERT_EQ(status, zripp_ok);
                    ASSERT_EQ(zrtest::first_difference(dst, want, image.width), "");
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}
