// SPDX-License-Identifier: BSD-3-Clause
// How the entry points drive the platform library, seen through the recording stand-in: stage
// order, arguments, mask hand-over, buffer ownership, allocation failure and refused sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "hostile_sizes.hpp"
#include "recorded_calls.hpp"
#include "recording_platform.h"
#include "test_data.hpp"

namespace {

using zrtest::recorded_calls;
using zrtest::stage_sequence;

using zrtest::entry_point_row;
using zrtest::operation;

bool dilates(const entry_point_row &row) { return row.op == operation::dilate; }

// The nine calls of a complete run. Tests index by this order: 0 mask copy, 1 size query, 2 spec
// block, 3 work block, 4 init, 5 the operation, 6 to 8 the frees. A change here moves the index in
// each test that reads calls.
std::string platform_path(const entry_point_row &row) {
    return std::string("malloc get_size malloc malloc init ") + zrtest::operation_name(row.op) + " free free free";
}

// Source bytes below 0x80 each: for real32 no NaN, no infinity and no largest finite magnitude,
// so the stand-in's copy comes back unchanged.
std::vector<unsigned char> source_bytes(size_t bytes) {
    std::vector<unsigned char> src(bytes);
    // Gives 11, 48, 85, 122, 31 and so on. The factor is odd, so 128 consecutive bytes are all
    // different and a shifted or partial copy shows. Bit 7 stays clear, which for real32 keeps the
    // lowest exponent bit 0, so the exponent is never all ones.
    for (size_t k = 0; k < bytes; ++k) src[k] = (unsigned char)((k * 37 + 11) & 0x7f);
    return src;
}

// Has bit 7 set, which source_bytes never produces, so a byte copied from the source cannot pass
// for one that was not written.
constexpr unsigned char untouched = 0xcd;

bool all_untouched(const std::vector<unsigned char> &dst) {
    for (unsigned char b : dst)
        if (b != untouched) return false;
    return true;
}

// Reversing row-major cells turns the mask by 180 degrees, both axes at once: the 3 x 2 mask {2,
// 0, 7, 0, 0, 255} becomes {255, 0, 0, 7, 0, 2}.
std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) { return {bytes.rbegin(), bytes.rend()}; }

class CallProtocol : public ::testing::TestWithParam<entry_point_row> {
protected:
    void SetUp() override { zrrec_reset(); }
    // Runs after every test, so the paths with a failed allocation or a refused size must also end
    // with their blocks balanced.
    void TearDown() override {
        EXPECT_EQ(zrrec_outstanding(), 0) << "blocks from ippsMalloc_8u left unfreed";
        EXPECT_EQ(zrrec_foreign_frees(), 0) << "ippsFree of a pointer the allocator did not hand out";
    }
    const entry_point_row &row() const { return GetParam(); }
    // Each extent is truncated before the product, and the result is in bytes: a 5 x 3 image of
    // 4-byte elements takes 60.
    std::vector<unsigned char> image(double w, double h) const { return source_bytes(size_t(w) * size_t(h) * row().element_size); }
    std::vector<unsigned char> blank(double w, double h) const {
        return std::vector<unsigned char>(size_t(w) * size_t(h) * row().element_size, untouched);
    }
};

TEST_P(CallProtocol, RunsTheFourStagesWithTheArgumentsOfOneCall) {
    // Width and height differ in both the image and the mask, so swapped extents fail the checks
    // below.
    const double image_size[2] = {5, 3};
    const double mask_size[2] = {3, 2};
    // Not the same read backwards, and with values other than 0 and 1, so both a missing reversal
    // and a rewriting of the cells to 0 or 1 would show.
    const std::vector<uint8_t> mask = {2, 0, 7, 0, 0, 255};
    const std::vector<unsigned char> src = image(5, 3);
    std::vector<unsigned char> dst = blank(5, 3);
    // Two different answers for the size query, so that exchanging the spec and work lengths is
    // caught.
    zrrec_set_sizes(96, 160);

    row().call(src.data(), image_size, mask.data(), mask_size, dst.data());

    const std::vector<zrrec_call> calls = recorded_calls();
    // Must be an assertion that stops the test: the lines below index up to calls[8] and would run
    // past the end of a shorter record.
    ASSERT_EQ(stage_sequence(calls), platform_path(row()));
    const zrrec_call &mask_alloc = calls[0], &query = calls[1], &spec_alloc = calls[2], &work_alloc = calls[3],
                     &init = calls[4], &op = calls[5];
    EXPECT_EQ(mask_alloc.length, 6);
    // The later comparisons with this block would prove little if both sides could be 0.
    EXPECT_NE(mask_alloc.block, 0u);

    EXPECT_STREQ(query.suffix, row().suffix);
    EXPECT_EQ(query.roi.width, 5);
    EXPECT_EQ(query.roi.height, 3);
    EXPECT_EQ(query.mask_size.width, 3);
    EXPECT_EQ(query.mask_size.height, 2);
    // Both sizes reach the query as 0, so a query that fails without writing them leaves 0, which
    // the failed size query test relies on.
    EXPECT_EQ(query.spec_size_before, 0);
    EXPECT_EQ(query.buffer_size_before, 0);

    EXPECT_EQ(spec_alloc.length, 96);
    EXPECT_EQ(work_alloc.length, 160);

    EXPECT_STREQ(init.suffix, row().suffix);
    EXPECT_EQ(init.roi.width, 5);
    EXPECT_EQ(init.roi.height, 3);
    EXPECT_EQ(init.mask_size.width, 3);
    EXPECT_EQ(init.mask_size.height, 2);
    EXPECT_EQ(init.mask, mask_alloc.block) << "Init must get the mask copy, not the caller's mask";
    EXPECT_EQ(init.spec, spec_alloc.block);
    EXPECT_EQ(init.buffer, work_alloc.block);
    EXPECT_EQ(std::vector<uint8_t>(init.mask_bytes, init.mask_bytes + init.mask_length),
              dilates(row()) ? reversed(mask) : mask);

    EXPECT_STREQ(op.suffix, row().suffix);
    EXPECT_EQ(op.src, zrrec_tag(src.data()));
    EXPECT_EQ(op.dst, zrrec_tag(dst.data()));
    // Steps are in bytes with no padding between rows: 5 elements of 4 bytes give 20.
    EXPECT_EQ(op.src_step, 5 * row().element_size);
    EXPECT_EQ(op.dst_step, 5 * row().element_size);
    EXPECT_EQ(op.roi.width, 5);
    EXPECT_EQ(op.roi.height, 3);
    EXPECT_EQ(op.border, 6);
    // Written out rather than derived, so that this table and the library cannot share a mistake.
    const std::map<std::string, uint32_t> border_bits = {
        {"dilate_uint8_ipp", 0u},           {"erode_uint8_ipp", 255u},          {"dilate_int16_ipp", 0x8000u},
        {"erode_int16_ipp", 0x7fffu},       {"dilate_uint16_ipp", 0u},          {"erode_uint16_ipp", 0xffffu},
        {"dilate_real32_ipp", 0xff7fffffu}, {"erode_real32_ipp", 0x7f7fffffu}};
    // The border must never win: the lowest value of the type for dilation, the highest for
    // erosion. Narrow types sit in the low bits without sign extension, so the int16 minimum is
    // 0x8000. An entry point missing from the table makes at() throw.
    EXPECT_EQ(op.border_bits, border_bits.at(row().name));
    EXPECT_EQ(op.spec, spec_alloc.block);
    EXPECT_EQ(op.buffer, work_alloc.block);

    EXPECT_EQ(calls[6].block, work_alloc.block) << "work_buffer is freed first";
    EXPECT_EQ(calls[7].block, spec_alloc.block) << "then morphology_spec";
    EXPECT_EQ(calls[8].block, mask_alloc.block) << "then mask_copy";
    EXPECT_EQ(dst, src) << "dst must hold what the operation wrote";
}

// size is in doubles, as the entry points take it; bytes holds one cell for each position left
// after truncating both extents, so 3.9 x 1.2 needs 3.
struct mask_case {
    const char *what;
    double size[2];
    std::vector<uint8_t> bytes;
};

TEST_P(CallProtocol, HandsTheMaskOverReflectedForDilationWithItsBytesUnchanged) {
    const mask_case cases[] = {
        {"2 x 1, first on", {2, 1}, {1, 0}},
        {"3 x 3, first on", {3, 3}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"3 x 3, all on", {3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"1 x 4", {1, 4}, {0, 2, 255, 0}},
        {"4 x 2, even, bytes 2 and 255", {4, 2}, {255, 0, 0, 0, 0, 2, 0, 1}},
        {"3.9 x 1.2 truncated to 3 x 1", {3.9, 1.2}, {9, 0, 0}},
    };
    const double image_size[2] = {6, 4};
    const std::vector<unsigned char> src = image(6, 4);
    for (const mask_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts a new record for each case, so that calls[0] is this case's mask copy.
        zrrec_reset();
        std::vector<unsigned char> dst = blank(6, 4);
        row().call(src.data(), image_size, c.bytes.data(), c.size, dst.data());
        const std::vector<zrrec_call> calls = recorded_calls();
        ASSERT_EQ(stage_sequence(calls), platform_path(row()));
        // Tells truncation of each extent from truncation of the product: 3.9 x 1.2 must request 3
        // bytes, while the product 4.68 would give 4.
        EXPECT_EQ(calls[0].length, int(c.bytes.size()));
        EXPECT_EQ(calls[4].mask_size.width, int(c.size[0]));
        EXPECT_EQ(calls[4].mask_size.height, int(c.size[1]));
        EXPECT_EQ(std::vector<uint8_t>(calls[4].mask_bytes, calls[4].mask_bytes + calls[4].mask_length),
                  dilates(row()) ? reversed(c.bytes) : c.bytes);
    }
}

TEST_P(CallProtocol, EmptyMaskCallsOnlyTheAllocatorAndFillsTheEmptyValue) {
    const mask_case cases[] = {
        {"3 x 3 of zero bytes", {3, 3}, std::vector<uint8_t>(9, 0)},
        {"mask width 0", {0, 3}, {}},
        {"mask height 0", {3, 0}, {}},
        {"mask 0.7 x 5, truncated to width 0", {0.7, 5}, {}},
    };
    const double image_size[2] = {4, 3};
    const std::vector<unsigned char> src = image(4, 3);
    const uint8_t unused_byte = 1;
    for (const mask_case &c : cases) {
        SCOPED_TRACE(c.what);
        zrrec_reset();
        std::vector<unsigned char> dst = blank(4, 3);
        // data() of an empty vector may be null, so a real byte is passed instead. It is nonzero:
        // if it were read as a cell, the mask would no longer count as empty and the stage
        // sequence would differ.
        row().call(src.data(), image_size, c.bytes.empty() ? &unused_byte : c.bytes.data(), c.size, dst.data());
        const std::vector<zrrec_call> calls = recorded_calls();
        ASSERT_EQ(stage_sequence(calls), "malloc free");
        EXPECT_EQ(calls[0].length, int(c.bytes.size())) << "the mask copy is requested even when empty";
        EXPECT_EQ(calls[1].block, calls[0].block);
        for (size_t k = 0; k < 12; ++k) {
            // Cleared first because memcpy fills only element_size bytes; an 8-bit 255 then
            // compares as 0x000000ff.
            uint32_t bits = 0;
            std::memcpy(&bits, dst.data() + k * row().element_size, size_t(row().element_size));
            ASSERT_EQ(bits, row().empty_bits) << "element " << k;
        }
    }
}

TEST_P(CallProtocol, FailedSizeQueryLeadsToZeroByteRequestsAndTheCallGoesOn) {
    const double image_size[2] = {4, 2};
    const double mask_size[2] = {1, 1};
    const uint8_t mask = 1;
    const std::vector<unsigned char> src = image(4, 2);
    std::vector<unsigned char> dst = blank(4, 2);
    zrrec_set_status(zrrec_get_size, zripp_err_image_size);

    row().call(src.data(), image_size, &mask, mask_size, dst.data());

    const std::vector<zrrec_call> calls = recorded_calls();
    ASSERT_EQ(stage_sequence(calls), platform_path(row()));
    // The sizes keep the 0 they held before the query, and both requests are still made with it.
    EXPECT_EQ(calls[2].length, 0);
    EXPECT_EQ(calls[3].length, 0);
    EXPECT_EQ(calls[4].spec, calls[2].block);
    EXPECT_EQ(calls[5].buffer, calls[3].block);
    EXPECT_EQ(calls[8].block, calls[0].block);
}

TEST_P(CallProtocol, ImageExtentZeroStillRunsThePlatformStagesAndWritesNothing) {
    const double image_sizes[][2] = {{0, 4}, {4, 0}, {0.9, 3}};
    const double mask_size[2] = {3, 1};
    const uint8_t mask[3] = {0, 1, 0};
    // A fixed buffer, since image() would return an empty vector for a zero extent.
    const unsigned char src[64] = {};
    for (const auto &size : image_sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        zrrec_reset();
        std::vector<unsigned char> dst(64, untouched);
        row().call(src, size, mask, mask_size, dst.data());
        const std::vector<zrrec_call> calls = recorded_calls();
        ASSERT_EQ(stage_sequence(calls), platform_path(row()));
        EXPECT_EQ(calls[1].roi.width, int(size[0]));
        EXPECT_EQ(calls[1].roi.height, int(size[1]));
        // Only the width decides the step: 0 for 0 x 4 and 0.9 x 3, but four elements for 4 x 0.
        EXPECT_EQ(calls[5].src_step, int(size[0]) * row().element_size);
        EXPECT_TRUE(all_untouched(dst));
    }
}

TEST_P(CallProtocol, FractionalImageSizesAreTruncated) {
    const double image_size[2] = {4.7, 2.0};
    const double mask_size[2] = {1, 1};
    const uint8_t mask = 1;
    const std::vector<unsigned char> src = image(4, 2);
    // Larger than the 4 x 2 result, so that writing a fifth column or a third row lands in bytes
    // that are checked.
    std::vector<unsigned char> dst = blank(5, 3);

    row().call(src.data(), image_size, &mask, mask_size, dst.data());

    const std::vector<zrrec_call> calls = recorded_calls();
    ASSERT_EQ(stage_sequence(calls), platform_path(row()));
    EXPECT_EQ(calls[5].roi.width, 4);
    EXPECT_EQ(calls[5].roi.height, 2);
    EXPECT_EQ(calls[5].src_step, 4 * row().element_size);
    const size_t written = 8 * size_t(row().element_size);
    // The rows must be packed at the truncated width: the second begins at element 4, and the 7
    // elements after the first 8 stay untouched.
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
    EXPECT_TRUE(all_untouched(std::vector<unsigned char>(dst.begin() + written, dst.end())));
}

// Each of the three requests of positive size fails in turn: the call gives back what it got,
// calls no platform stage after the failure and leaves dst as it was.
TEST_P(CallProtocol, AllocationFailureFreesWhatWasObtainedAndLeavesDstUntouched) {
    const double image_size[2] = {5, 4};
    const double mask_size[2] = {3, 3};
    const std::vector<uint8_t> mask = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const std::vector<unsigned char> src = image(5, 4);
    // Request 1 is the mask copy, 2 the spec block and 3 the work block.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("request " + std::to_string(failing) + " fails");
        zrrec_reset();
        zrrec_fail_malloc(failing);
        std::vector<unsigned char> dst = blank(5, 4);

        row().call(src.data(), image_size, mask.data(), mask_size, dst.data());

        const std::vector<zrrec_call> calls = recorded_calls();
        zrtest::expect_only_frees_after_failed_request(calls, failing);
        EXPECT_TRUE(all_untouched(dst));
    }
}

TEST_P(CallProtocol, EmptyMaskWithFailedMaskCopyLeavesDstUntouched) {
    const double image_size[2] = {4, 3};
    const double mask_size[2] = {3, 3};
    const std::vector<uint8_t> mask(9, 0);
    const std::vector<unsigned char> src = image(4, 3);
    std::vector<unsigned char> dst = blank(4, 3);
    zrrec_fail_malloc(1);

    row().call(src.data(), image_size, mask.data(), mask_size, dst.data());

    const std::vector<zrrec_call> calls = recorded_calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].stage, zrrec_malloc);
    // Frees may follow the failed request, but no other stage. The fill with the empty value
    // depends on the copy having succeeded, even though the mask has no cell on.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].stage, zrrec_free);
    EXPECT_TRUE(all_untouched(dst));
}

TEST_P(CallProtocol, SizesOutsideTheContractAllocateNothingAndWriteNothing) {
    const std::vector<uint8_t> on(9, 1), zeros(9, 0);
    const std::vector<unsigned char> src = image(zrtest::valid_image_w, zrtest::valid_image_h);
    // The zero mask shows that sizes are refused before the empty-mask fill, which would otherwise
    // write to dst.
    for (const std::vector<uint8_t> *mask : {&on, &zeros}) {
        for (const zrtest::size_case &c : zrtest::sizes_outside_contract(row().element_size)) {
            SCOPED_TRACE(c.what + (mask == &on ? ", mask on" : ", mask empty"));
            zrrec_reset();
            std::vector<unsigned char> dst = blank(zrtest::valid_image_w, zrtest::valid_image_h);
            row().call(src.data(), c.image_size, mask->data(), c.mask_size, dst.data());
            // Not even the mask copy is requested, unlike an empty mask, which still makes one
            // request and one free.
            EXPECT_EQ(stage_sequence(recorded_calls()), "");
            EXPECT_TRUE(all_untouched(dst));
        }
    }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EightEntryPoints, CallProtocol, ::testing::ValuesIn(zrtest::all_entry_points()),
                         [](const ::testing::TestParamInfo<entry_point_row> &info) { return info.param.name; });

}  // namespace
