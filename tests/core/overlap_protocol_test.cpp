// SPDX-License-Identifier: BSD-3-Clause
// How the entry points drive the platform library when src and dst share bytes, seen through the
// recording stand-in: the source copy's place in the sequence and its failure. Images past the
// allocator's int length are in large_overlap_protocol_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "recorded_calls.hpp"
#include "recording_platform.h"

namespace {

using zrtest::recorded_calls;
using zrtest::stage_sequence;

using zrtest::entry_point_row;

std::string operation_name(const entry_point_row &row) { return zrtest::operation_name(row.op); }

// One buffer holding both arrays, dst `offset` elements after src (before it when negative).
// Its bytes stay below 0x80, so for real32 no value is one the clean-up pass changes.
struct shared_buffer {
    std::vector<unsigned char> bytes;
    size_t src_at = 0, dst_at = 0;  // byte positions of the two arrays

    shared_buffer(size_t count, long offset, int element_size) {
        const size_t shift = size_t(offset < 0 ? -offset : offset) * size_t(element_size);
        bytes.resize(count * size_t(element_size) + shift);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (unsigned char)((k * 37 + 11) & 0x7f);
        (offset < 0 ? src_at : dst_at) = shift;
    }
    const unsigned char *src() const { return bytes.data() + src_at; }
    unsigned char *dst() { return bytes.data() + dst_at; }
};

class OverlapProtocol : public ::testing::TestWithParam<entry_point_row> {
protected:
    void SetUp() override { zrrec_reset(); }
    void TearDown() override {
        EXPECT_EQ(zrrec_outstanding(), 0) << "blocks from ippsMalloc_8u left unfreed";
        EXPECT_EQ(zrrec_foreign_frees(), 0) << "ippsFree of a pointer the allocator did not hand out";
    }
    const entry_point_row &row() const { return GetParam(); }
};

struct placement {
    const char *what;
    long offset;  // dst - src, in elements; the image has 5 x 3 = 15
    bool overlaps;
};

const placement placements[] = {
    {"in place", 0, true},
    {"dst one element after src", 1, true},
    {"dst one line after src", 5, true},
    {"dst on src's last element", 14, true},
    {"dst one element before src", -1, true},
    {"dst ending on src's first element", -14, true},
    {"dst right after src", 15, false},
    {"dst right before src", -15, false},
};

// An overlapping call takes the copy right after the mask copy, hands it to the operation as
// src, and frees it last; calls that only touch keep the sequence of separate arrays.
TEST_P(OverlapProtocol, OverlappingSourceIsCopiedAfterTheMaskAndFreedLast) {
    const double image_size[2] = {5, 3};
    const double mask_size[2] = {3, 1};
    const uint8_t mask[3] = {1, 1, 0};
    const size_t image_bytes = 15 * size_t(row().element_size);
    const std::string stages = "get_size malloc malloc init " + operation_name(row()) + " free free free";
    for (const placement &p : placements) {
        SCOPED_TRACE(p.what);
        zrrec_reset();
        shared_buffer buffer(15, p.offset, row().element_size);
        const std::vector<unsigned char> before = buffer.bytes;

        row().call(buffer.src(), image_size, mask, mask_size, buffer.dst());

        const std::vector<zrrec_call> calls = recorded_calls();
        if (!p.overlaps) {
            ASSERT_EQ(stage_sequence(calls), "malloc " + stages);
            EXPECT_EQ(calls[5].src, zrrec_tag(buffer.src()));
        } else {
            ASSERT_EQ(stage_sequence(calls), "malloc malloc " + stages + " free");
            const zrrec_call &source_copy = calls[1], &op = calls[6];
            EXPECT_EQ(source_copy.length, int(image_bytes));
            EXPECT_NE(source_copy.block, 0u);
            EXPECT_EQ(op.src, source_copy.block) << "the operation must read the copy";
            EXPECT_EQ(op.dst, zrrec_tag(buffer.dst()));
            EXPECT_EQ(calls[9].block, calls[0].block) << "mask_copy is freed before the source copy";
            EXPECT_EQ(calls[10].block, source_copy.block) << "the source copy is freed last";
        }
        // The stand-in copies src to dst: dst must hold the source as it was before the call,
        // and the bytes of src outside dst must be as they were.
        std::vector<unsigned char> want = before;
        std::memcpy(want.data() + buffer.dst_at, before.data() + buffer.src_at, image_bytes);
        EXPECT_EQ(buffer.bytes, want);
    }
}

TEST_P(OverlapProtocol, EmptyMaskInPlaceAllocatesNoSourceCopy) {
    const double image_size[2] = {4, 3};
    const double mask_size[2] = {3, 3};
    const uint8_t zeros[9] = {};
    for (const long offset : {0L, 2L, -2L}) {
        SCOPED_TRACE("dst - src = " + std::to_string(offset));
        zrrec_reset();
        shared_buffer buffer(12, offset, row().element_size);
        row().call(buffer.src(), image_size, zeros, mask_size, buffer.dst());
        const std::vector<zrrec_call> calls = recorded_calls();
        ASSERT_EQ(stage_sequence(calls), "malloc free");
        EXPECT_EQ(calls[0].length, 9);
        for (size_t k = 0; k < 12; ++k) {
            uint32_t bits = 0;
            std::memcpy(&bits, buffer.dst() + k * size_t(row().element_size), size_t(row().element_size));
            ASSERT_EQ(bits, row().empty_bits) << "element " << k;
        }
    }
}

// Requests 2 to 4 are the source copy, the spec and the work buffer: each fails in turn. The
// call frees what it got, the source copy last, calls no stage after the failure and leaves
// the shared buffer as it was.
TEST_P(OverlapProtocol, FailedAllocationsWithAnOverlappingSourceWriteNothing) {
    const double image_size[2] = {5, 4};
    const double mask_size[2] = {3, 3};
    const uint8_t cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    for (const long offset : {0L, 3L, -3L}) {
        for (int failing = 2; failing <= 4; ++failing) {
            SCOPED_TRACE("dst - src = " + std::to_string(offset) + ", request " + std::to_string(failing) + " fails");
            zrrec_reset();
            zrrec_fail_malloc(failing);
            shared_buffer buffer(20, offset, row().element_size);
            const std::vector<unsigned char> before = buffer.bytes;

            row().call(buffer.src(), image_size, cross, mask_size, buffer.dst());

            const std::vector<zrrec_call> calls = recorded_calls();
            zrtest::expect_only_frees_after_failed_request(calls, failing);
            if (HasFatalFailure()) return;
            if (failing > 2) {
                EXPECT_EQ(calls.back().block, calls[1].block) << "the source copy is freed last";
            }
            EXPECT_EQ(buffer.bytes, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EightEntryPoints, OverlapProtocol, ::testing::ValuesIn(zrtest::all_entry_points()),
                         [](const ::testing::TestParamInfo<entry_point_row> &info) { return info.param.name; });

}  // namespace
