// SPDX-License-Identifier: BSD-3-Clause
// How the entry points drive the platform library on overlapping images at the allocator's int
// length, seen through the recording stand-in (whose operations copy src to dst): the largest
// image that fits keeps the one source copy; larger ones are read in bands from a window a small
// part of the image's size, or from one block of the C allocator, and any failed request writes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "large_images.hpp"
#include "recorded_calls.hpp"
#include "recording_platform.h"

namespace {

using zrtest::recorded_calls;
using zrtest::stage_sequence;

const zrtest::entry_point_row &entry_point_named(const std::string &name) {
    for (const zrtest::entry_point_row &row : zrtest::all_entry_points())
        if (row.name == name) return row;
    throw std::invalid_argument(name);
}

// Bytes below 0x80, so that no real32 value is one the clean-up pass changes, and with no period
// short of the buffer, so that a line put in the wrong place shows: bytes [first, first + n).
void pattern(uint64_t first, uint64_t n, uint8_t *out) {
    while (n > 0) {
        uint64_t z = (first >> 3) * 0x9e3779b97f4a7c15ull;
        z = ((z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ull) & 0x7f7f7f7f7f7f7f7full;
        uint8_t word[8];
        std::memcpy(word, &z, 8);
        const uint64_t skip = first & 7, take = std::min<uint64_t>(8 - skip, n);
        std::memcpy(out, word + skip, size_t(take));
        out += take;
        first += take;
        n -= take;
    }
}

// One buffer for every case, its bytes the pattern, holding src and dst `offset` elements apart.
class shared_buffer {
public:
    explicit shared_buffer(uint64_t bytes) : bytes_(bytes), data_(new (std::nothrow) uint8_t[bytes]) {}
    bool ok() const { return data_ != nullptr; }
    void refill() { pattern(0, bytes_, data_.get()); }
    uint8_t *at(uint64_t k) { return data_.get() + k; }
    // The first byte position that differs from the pattern moved by `shift` bytes inside
    // [moved_first, moved_end) and unmoved elsewhere, or -1.
    int64_t first_difference(uint64_t moved_first, uint64_t moved_end, int64_t shift) const {
        const uint64_t bounds[4] = {0, moved_first, moved_end, bytes_};
        std::vector<uint8_t> want(1 << 20);
        for (int part = 0; part < 3; ++part) {
            const uint64_t moved_by = part == 1 ? uint64_t(shift) : 0;  // wraps for a negative shift
            for (uint64_t k = bounds[part]; k < bounds[part + 1]; k += want.size()) {
                const uint64_t n = std::min<uint64_t>(want.size(), bounds[part + 1] - k);
                pattern(k - moved_by, n, want.data());
                if (std::memcmp(data_.get() + k, want.data(), size_t(n)) != 0)
                    for (uint64_t i = 0; i < n; ++i)
                        if (data_[k + i] != want[i]) return int64_t(k + i);
            }
        }
        return -1;
    }

private:
    uint64_t bytes_;
    std::unique_ptr<uint8_t[]> data_;
};

struct large_case {
    const char *entry_point;
    int64_t width, height;
    int64_t offset;  // dst - src, in elements
};

// A mask of three rows with an on-cell, so that the calls take the platform library's stages.
const uint8_t mask[9] = {0, 1, 0, 1, 1, 0, 0, 1, 1};
const double mask_size[2] = {3, 3};

class LargeOverlapProtocol : public ::testing::Test {
protected:
    static constexpr uint64_t buffer_bytes = (uint64_t(1) << 31) + (uint64_t(1) << 20);

    // The buffer, and at once the stand-in's copy of an image that fits, or one window.
    static void SetUpTestSuite() {
        if (zrtest::available_memory() >= (uint64_t(9) << 29)) buffer_ = new shared_buffer(buffer_bytes);
    }
    static void TearDownTestSuite() {
        delete buffer_;
        buffer_ = nullptr;
    }
    void SetUp() override {
        if (buffer_ == nullptr) GTEST_SKIP() << "needs 4.5 GiB of available memory";
        ASSERT_TRUE(buffer_->ok());
        zrrec_reset();
    }
    void TearDown() override {
        EXPECT_EQ(zrrec_outstanding(), 0) << "blocks from ippsMalloc_8u left unfreed";
        EXPECT_EQ(zrrec_foreign_frees(), 0) << "ippsFree of a pointer the allocator did not hand out";
    }

    // Calls the case on the buffer, with the given allocator request failing (0 for none), and
    // returns the recorded calls. dst must then hold the source as it was and the buffer's other
    // bytes be untouched; after a failed request, every byte.
    std::vector<zrrec_call> call(const large_case &c, int failing_request = 0) {
        const zrtest::entry_point_row &row = entry_point_named(c.entry_point);
        const uint64_t image_bytes = uint64_t(c.width * c.height) * uint64_t(row.element_size);
        const uint64_t shift = uint64_t(c.offset < 0 ? -c.offset : c.offset) * uint64_t(row.element_size);
        EXPECT_LE(image_bytes + shift, buffer_bytes);
        src_at_ = c.offset < 0 ? shift : 0;
        dst_at_ = c.offset < 0 ? 0 : shift;
        const double image_size[2] = {double(c.width), double(c.height)};
        buffer_->refill();
        zrrec_reset();
        zrrec_fail_malloc(failing_request);
        row.call(buffer_->at(src_at_), image_size, mask, mask_size, buffer_->at(dst_at_));
        const int64_t moved = int64_t(dst_at_) - int64_t(src_at_);
        const int64_t differs = failing_request == 0 ? buffer_->first_difference(dst_at_, dst_at_ + image_bytes, moved)
                                       : buffer_->first_difference(0, 0, 0);
        EXPECT_EQ(differs, -1) << "the first byte that is not as it should be";
        return recorded_calls();
    }

    uint64_t dst_tag(int64_t element_offset, int element_size) {
        return zrrec_tag(buffer_->at(dst_at_ + uint64_t(element_offset * element_size)));
    }

    static shared_buffer *buffer_;
    uint64_t src_at_ = 0, dst_at_ = 0;
};

shared_buffer *LargeOverlapProtocol::buffer_ = nullptr;

// Exactly 2^31 - 1 bytes, one line: the copy through the allocator, as for every image that fits.
TEST_F(LargeOverlapProtocol, LargestImageThatFitsKeepsTheOneSourceCopy) {
    const large_case c{"dilate_uint8_ipp", INT32_MAX, 1, 0};
    const std::vector<zrrec_call> calls = call(c);
    ASSERT_EQ(stage_sequence(calls), "malloc malloc get_size malloc malloc init dilate free free free free");
    EXPECT_EQ(calls[1].length, INT32_MAX);
    EXPECT_EQ(calls[6].src, calls[1].block);
    EXPECT_EQ(calls[6].dst, dst_tag(0, 1));
    EXPECT_EQ(calls[6].roi.width, INT32_MAX);
    EXPECT_EQ(calls[10].block, calls[1].block) << "the source copy is freed last";
}

// 2^31 bytes in place, with dst after src and with dst before it: one block for the window, the
// stages once for its extent, then one operation a band from the window into dst's rows.
TEST_F(LargeOverlapProtocol, LargerImagesAreReadInBandsFromOneSmallWindow) {
    const large_case cases[] = {
        {"dilate_uint8_ipp", 65536, 32768, 0},
        {"dilate_uint8_ipp", 65536, 32768, 65536 + 3},
        {"erode_real32_ipp", 16384, 32768, -5},
        {"erode_uint16_ipp", 32768, 32768, 2 * 32768 + 1},
    };
    for (const large_case &c : cases) {
        SCOPED_TRACE(std::string(c.entry_point) + ", dst - src = " + std::to_string(c.offset));
        const zrtest::entry_point_row &row = entry_point_named(c.entry_point);
        const int line = int(c.width) * row.element_size;
        const std::vector<zrrec_call> calls = call(c);
        ASSERT_GE(calls.size(), 12u) << stage_sequence(calls);
        ASSERT_EQ(stage_sequence({calls.begin(), calls.begin() + 6}), "malloc malloc get_size malloc malloc init");
        ASSERT_EQ(stage_sequence({calls.end() - 4, calls.end()}), "free free free free");
        const zrrec_call &window = calls[1], &size_query = calls[2], &init = calls[5];
        EXPECT_GT(window.length, 0);
        EXPECT_LT(window.length, int(uint64_t(line) * uint64_t(c.height) / 64)) << "the window holds few rows";
        EXPECT_EQ(size_query.roi.width, c.width);
        EXPECT_LT(size_query.roi.height, c.height);
        EXPECT_EQ(init.roi.width, c.width);
        EXPECT_EQ(init.roi.height, size_query.roi.height);
        EXPECT_EQ(calls[calls.size() - 4].block, calls[4].block) << "the work buffer is freed first";
        EXPECT_EQ(calls[calls.size() - 3].block, calls[3].block);
        EXPECT_EQ(calls[calls.size() - 2].block, window.block);
        EXPECT_EQ(calls.back().block, calls[0].block) << "the mask copy is freed last";
        const std::vector<zrrec_call> operations(calls.begin() + 6, calls.end() - 4);
        ASSERT_GE(operations.size(), 2u);
        for (const zrrec_call &op : operations) {
            ASSERT_EQ(stage_sequence({op}), zrtest::operation_name(row.op));
            EXPECT_EQ(op.src, window.block) << "every band reads the window";
            EXPECT_EQ(op.src_step, line);
            EXPECT_EQ(op.dst_step, line);
            EXPECT_EQ(op.roi.width, c.width);
            EXPECT_LE(op.roi.height, init.roi.height);
            EXPECT_EQ(op.border, zripp_border_const);
            EXPECT_EQ(op.border_bits, row.border_bits);
            EXPECT_EQ(op.spec, calls[3].block);
            EXPECT_EQ(op.buffer, calls[4].block);
        }
        // The first band written is the top one going down, the bottom one going up.
        const bool upward = c.offset > 0;
        const zrrec_call &first = operations.front();
        EXPECT_EQ(first.dst, dst_tag(upward ? (c.height - first.roi.height) * c.width : 0, row.element_size));
    }
}

// Two lines of 2^30 bytes: bands would hold no fewer rows, so one window of the whole image,
// more than the allocator's int can ask for, comes from the C allocator.
TEST_F(LargeOverlapProtocol, OneBandPastTheAllocatorLengthUsesTheCAllocator) {
    const large_case c{"erode_uint8_ipp", int64_t(1) << 30, 2, 1};
    const std::vector<zrrec_call> calls = call(c);
    ASSERT_EQ(stage_sequence(calls), "malloc get_size malloc malloc init erode free free free");
    EXPECT_EQ(calls[1].roi.width, c.width);
    EXPECT_EQ(calls[1].roi.height, 2);
    EXPECT_NE(calls[5].src, zrrec_tag(buffer_->at(src_at_)));
    EXPECT_EQ(calls[5].dst, dst_tag(0, 1));
    EXPECT_EQ(calls[8].block, calls[0].block);
}

// Requests 2 to 4 are the window, the spec and the work buffer: each fails in turn. The call
// frees what it got, calls no stage after the failure and writes nothing.
TEST_F(LargeOverlapProtocol, FailedRequestsWriteNothing) {
    const large_case c{"erode_uint8_ipp", 65536, 32768, 0};
    for (int failing = 2; failing <= 4; ++failing) {
        SCOPED_TRACE("request " + std::to_string(failing) + " fails");
        const std::vector<zrrec_call> calls = call(c, failing);
        zrtest::expect_only_frees_after_failed_request(calls, failing);
    }
}

}  // namespace
