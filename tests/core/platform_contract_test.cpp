// The platform library's own contract, called directly: the allocator, the argument checks of the
// size query, Init and the operations (each its own status, nothing written), and exact results
// with the platform's anchors, smaller operation sizes and padded line steps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <type_traits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform_calls.hpp"
#include "reference.hpp"
#include "test_data.hpp"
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

TEST(Allocator, ReturnsNullForLengthsUpToZeroAndFreeOfNullDoesNothing) {
    for (const int len : {0, -1, -64, INT_MIN}) EXPECT_EQ(ippsMalloc_8u(len), nullptr) << len;
    ippsFree(nullptr);
}

// The platform library's stages per element type, as the morphology library calls them.
template <class T>
using platform = zrmorphop::platform_calls<T>;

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

// The platform's operations: no reflection, dilation anchored at (mw / 2, mh / 2).
template <class T>
zripp_status run(bool dilate, const T *src, int src_step, T *dst, int dst_step, zripp_size roi, int border,
                 const zripp_morph_spec *spec, uint8_t *buffer) {
    const T border_value = dilate ? zrtest::extremes<T>::lowest_finite : zrtest::extremes<T>::highest_finite;
    return dilate ? platform<T>::dilate(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer)
                  : platform<T>::erode(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}

template <class T>
class PlatformContract : public ::testing::Test {};
using element_types = ::testing::Types<uint8_t, int16_t, uint16_t, float>;
TYPED_TEST_SUITE(PlatformContract, element_types);

constexpr zripp_size roi{7, 5};
constexpr zripp_size mask_size{3, 3};
const std::vector<uint8_t> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};

TYPED_TEST(PlatformContract, SizeQueryRefusesBadArgumentsAndWritesNothing) {
    using P = platform<TypeParam>;
    const struct {
        const char *what;
        zripp_size roi, mask;
        bool null_spec_size, null_buffer_size;
        zripp_status expected;
    } cases[] = {
        {"spec_size null", roi, mask_size, true, false, zripp_err_null_pointer},
        {"buffer_size null", roi, mask_size, false, true, zripp_err_null_pointer},
        {"image width 0", {0, 5}, mask_size, false, false, zripp_err_image_size},
        {"image height -1", {7, -1}, mask_size, false, false, zripp_err_image_size},
        {"mask width 0", roi, {0, 3}, false, false, zripp_err_mask_size},
        {"mask height -3", roi, {3, -3}, false, false, zripp_err_mask_size},
        {"mask of more than 2^31 - 1 elements", roi, {46341, 46341}, false, false, zripp_err_overflow},
        // The mask within the image's reach decides the buffers, so the image must be as large.
        {"specification over 2^31 - 1 bytes", {40000, 40000}, {40000, 40000}, false, false, zripp_err_overflow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int spec_size = -77, buffer_size = -77;
        EXPECT_EQ(P::get_size(c.roi, c.mask, c.null_spec_size ? nullptr : &spec_size,
                              c.null_buffer_size ? nullptr : &buffer_size),
                  c.expected);
        EXPECT_EQ(spec_size, -77);
        EXPECT_EQ(buffer_size, -77);
    }
}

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
}

TYPED_TEST(PlatformContract, InitRefusesBadArgumentsAndWritesNothing) {
    using P = platform<TypeParam>;
    int spec_size = 0, buffer_size = 0;
    ASSERT_EQ(P::get_size(roi, mask_size, &spec_size, &buffer_size), zripp_ok);
    block spec(spec_size), buffer(buffer_size);
    const struct {
        const char *what;
        zripp_size roi, mask;
        bool null_mask, null_spec, null_buffer;
        zripp_status expected;
    } cases[] = {
        {"mask null", roi, mask_size, true, false, false, zripp_err_null_pointer},
        {"spec null", roi, mask_size, false, true, false, zripp_err_null_pointer},
        {"buffer null", roi, mask_size, false, false, true, zripp_err_null_pointer},
        {"image width -5", {-5, 5}, mask_size, false, false, false, zripp_err_image_size},
        {"image height 0", {7, 0}, mask_size, false, false, false, zripp_err_image_size},
        {"mask width 0", roi, {0, 3}, false, false, false, zripp_err_mask_size},
        {"mask height 0", roi, {1, 0}, false, false, false, zripp_err_mask_size},
        {"mask of more than 2^31 - 1 elements", roi, {65536, 32768}, false, false, false, zripp_err_overflow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(spec.bytes, 0xcd, size_t(spec.length));
        std::memset(buffer.bytes, 0xcd, size_t(buffer.length));
        const std::vector<uint8_t> spec_before = spec.snapshot(), buffer_before = buffer.snapshot();
        EXPECT_EQ(P::init(c.roi, c.null_mask ? nullptr : cross.data(), c.mask,
                          c.null_spec ? nullptr : reinterpret_cast<zripp_morph_spec *>(spec.bytes),
                          c.null_buffer ? nullptr : buffer.bytes),
                  c.expected);
        EXPECT_EQ(spec.snapshot(), spec_before);
        EXPECT_EQ(buffer.snapshot(), buffer_before);
    }
}

// Every invalid argument of an operation, for both operations: its own status, dst and the work
// buffer untouched; and one status per kind of fault, distinct from the other kinds'.
TYPED_TEST(PlatformContract, OperationsRefuseBadArgumentsAndWriteNothing) {
    using T = TypeParam;
    const int step = roi.width * int(sizeof(T));
    const prepared<T> good(roi, cross, mask_size);
    block unprepared(good.spec_size);
    std::memset(unprepared.bytes, 0, size_t(unprepared.length));
    block garbage(good.spec_size);
    for (int k = 0; k < garbage.length; ++k) garbage.bytes[k] = uint8_t(k * 131 + 7);
    // A specification that Init prepared for another element type.
    std::unique_ptr<block> foreign_spec;
    {
        int s = 0, b = 0;
        if constexpr (std::is_same_v<T, uint8_t>) {
            ippiMorphologyBorderGetSize_16u_C1R(roi, mask_size, &s, &b);
            foreign_spec = std::make_unique<block>(s);
            block work(b);
            ASSERT_EQ(ippiMorphologyBorderInit_16u_C1R(roi, cross.data(), mask_size,
                                                       reinterpret_cast<zripp_morph_spec *>(foreign_spec->bytes),
                                                       work.bytes),
                      zripp_ok);
        } else {
            ippiMorphologyBorderGetSize_8u_C1R(roi, mask_size, &s, &b);
            foreign_spec = std::make_unique<block>(s);
            block work(b);
            ASSERT_EQ(ippiMorphologyBorderInit_8u_C1R(roi, cross.data(), mask_size,
                                                      reinterpret_cast<zripp_morph_spec *>(foreign_spec->bytes),
                                                      work.bytes),
                      zripp_ok);
        }
    }
    const auto *spec = good.morph_spec();
    auto as_spec = [](const block &b) { return reinterpret_cast<const zripp_morph_spec *>(b.bytes); };

    std::vector<T> src = zrtest::random_image<T>(size_t(roi.width * roi.height) * 2, 5);
    const struct {
        const char *kind;
        const char *what;
        bool null_src, null_dst;
        int src_step, dst_step;
        zripp_size roi;
        int border;
        const zripp_morph_spec *spec;
        bool null_buffer;
        zripp_status expected;
    } cases[] = {
        {"null", "src null", true, false, step, step, roi, 6, spec, false, zripp_err_null_pointer},
        {"null", "dst null", false, true, step, step, roi, 6, spec, false, zripp_err_null_pointer},
        {"null", "spec null", false, false, step, step, roi, 6, nullptr, false, zripp_err_null_pointer},
        {"null", "buffer null", false, false, step, step, roi, 6, spec, true, zripp_err_null_pointer},
        {"image", "width 0", false, false, step, step, {0, 5}, 6, spec, false, zripp_err_image_size},
        {"image", "height -1", false, false, step, step, {7, -1}, 6, spec, false, zripp_err_image_size},
        {"step", "src step one byte short", false, false, step - 1, step, roi, 6, spec, false, zripp_err_step},
        {"step", "dst step one byte short", false, false, step, step - 1, roi, 6, spec, false, zripp_err_step},
        {"step", "steps 0", false, false, 0, 0, roi, 6, spec, false, zripp_err_step},
        {"step", "negative step", false, false, -step, step, roi, 6, spec, false, zripp_err_step},
        {"border", "border 0", false, false, step, step, roi, 0, spec, false, zripp_err_border},
        {"border", "border 5", false, false, step, step, roi, 5, spec, false, zripp_err_border},
        {"border", "border 7", false, false, step, step, roi, 7, spec, false, zripp_err_border},
        {"border", "border -6", false, false, step, step, roi, -6, spec, false, zripp_err_border},
        {"spec", "zeroed specification", false, false, step, step, roi, 6, as_spec(unprepared), false, zripp_err_spec},
        {"spec", "garbage specification", false, false, step, step, roi, 6, as_spec(garbage), false, zripp_err_spec},
        {"spec", "specification of another type", false, false, step, step, roi, 6, as_spec(*foreign_spec), false,
         zripp_err_spec},
        {"roi", "one column wider than Init's", false, false, step + int(sizeof(T)), step + int(sizeof(T)),
         {8, 5}, 6, spec, false, zripp_err_roi},
        {"roi", "one line taller than Init's", false, false, step, step, {7, 6}, 6, spec, false, zripp_err_roi},
    };
    std::map<std::string, std::set<zripp_status>> statuses_by_kind;
    for (const bool dilate : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(dilate ? "dilate: " : "erode: ") + c.what);
            std::vector<T> dst(src.size(), T(1));
            const std::vector<uint8_t> buffer_before = good.buffer->snapshot();
            const zripp_status status = run<T>(dilate, c.null_src ? nullptr : src.data(), c.src_step,
                                               c.null_dst ? nullptr : dst.data(), c.dst_step, c.roi, c.border, c.spec,
                                               c.null_buffer ? nullptr : good.buffer->bytes);
            EXPECT_EQ(status, c.expected);
            statuses_by_kind[c.kind].insert(status);
            EXPECT_EQ(dst, std::vector<T>(src.size(), T(1)));
            EXPECT_EQ(good.buffer->snapshot(), buffer_before);
        }
    }
    // A line of 2^30 16-bit elements is 2^31 bytes: beyond the step type.
    if constexpr (sizeof(T) > 1) {
        std::vector<T> dst(src.size(), T(1));
        const zripp_size huge{int(INT32_MAX / int(sizeof(T))) + 1, 1};
        const zripp_status status =
            run<T>(true, src.data(), INT32_MAX, dst.data(), INT32_MAX, huge, 6, spec, good.buffer->bytes);
        EXPECT_EQ(status, zripp_err_overflow);
        statuses_by_kind["overflow"].insert(status);
        EXPECT_EQ(dst, std::vector<T>(src.size(), T(1)));
    }
    // The size query's own faults join the table, so that every kind is compared with every other.
    int spec_size = 0, buffer_size = 0;
    statuses_by_kind["mask"].insert(platform<T>::get_size(roi, {0, 3}, &spec_size, &buffer_size));
    statuses_by_kind["overflow"].insert(platform<T>::get_size(roi, {46341, 46341}, &spec_size, &buffer_size));
    std::set<zripp_status> distinct;
    for (const auto &[kind, statuses] : statuses_by_kind) {
        EXPECT_EQ(statuses.size(), 1u) << kind << " faults report different statuses";
        EXPECT_LT(*statuses.begin(), 0) << kind;
        distinct.insert(*statuses.begin());
    }
    EXPECT_EQ(distinct.size(), statuses_by_kind.size()) << "two kinds of fault share a status";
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
    ASSERT_EQ(run<T>(false, src.data(), step, eroded.data(), step, line, 6, p.morph_spec(), p.buffer->bytes), zripp_ok);
    ASSERT_EQ(run<T>(true, src.data(), step, dilated.data(), step, line, 6, p.morph_spec(), p.buffer->bytes), zripp_ok);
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
                for (const bool dilate : {true, false}) {
                    std::vector<T> dst(size_t(dst_pitch * h), T(5));
                    ASSERT_EQ(run<T>(dilate, src.data(), src_pitch * int(sizeof(T)), dst.data(),
                                     dst_pitch * int(sizeof(T)), op_roi, 6, p.morph_spec(), p.buffer->bytes),
                              zripp_ok);
                    std::vector<T> got;
                    for (int j = 0; j < h; ++j) {
                        got.insert(got.end(), dst.begin() + j * dst_pitch, dst.begin() + j * dst_pitch + w);
                        for (int i = w; i < dst_pitch; ++i)
                            ASSERT_EQ(dst[size_t(i + j * dst_pitch)], T(5)) << "padding written at line " << j;
                    }
                    std::vector<T> want(image.size());
                    zrtest::reference_platform_morphology(dilate, image.data(), w, h, mask.data(), mw, mh,
                                                          want.data());
                    const std::string difference = zrtest::first_difference(got, want, w);
                    EXPECT_TRUE(difference.empty()) << (dilate ? "dilate: " : "erode: ") << difference;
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
    for (const bool dilate : {true, false}) {
        std::vector<T> want(src.size());
        zrtest::reference_platform_morphology(dilate, src.data(), image.width, image.height, mask.data(),
                                              mask_extent.width, mask_extent.height, want.data());
        for (int byte = 0; byte < p.spec_size; ++byte) {
            for (const int bit : {0, 7}) {
                std::memcpy(p.spec->bytes, pristine.data(), pristine.size());
                p.spec->bytes[byte] ^= uint8_t(1u << bit);
                std::vector<T> dst(src.size(), T(3));
                const zripp_status status =
                    run<T>(dilate, src.data(), step, dst.data(), step, image, 6, p.morph_spec(), p.buffer->bytes);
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
