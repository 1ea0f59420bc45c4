// SPDX-License-Identifier: BSD-3-Clause
// The real32 infinity pass on every target: results long enough for several of its segments and
// blocks, with the extremes where a segment or block starts or ends, against the rule bit by bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/targets/targets.hpp"

namespace {

// The rule on one value's bits: +-3.4028235e38 become the infinity of their sign.
uint32_t restored(uint32_t bits) {
    if (bits == 0x7f7fffffu) return 0x7f800000u;
    if (bits == 0xff7fffffu) return 0xff800000u;
    return bits;
}

// Values that must stay (neighbours of the extremes, NaN, infinities, zeros, ordinary values),
// with a largest finite magnitude of alternating sign at each of the given positions.
std::vector<uint32_t> values_with_extremes(uint64_t count, const std::vector<uint64_t> &positions) {
    const uint32_t keep[] = {0x7f7ffffeu, 0xff7ffffeu, 0x7fc00000u, 0x7f800000u, 0xff800000u,
                             0x00000000u, 0x80000000u, 0x3f800000u, 0xc2f60000u};
    std::vector<uint32_t> bits(count);
    for (uint64_t k = 0; k < count; ++k) bits[k] = keep[k % 9];
    for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i] < count) bits[positions[i]] = i % 2 == 0 ? 0x7f7fffffu : 0xff7fffffu;
    return bits;
}

TEST(InfinityPass, EveryTargetRestoresEveryExtremeAndNothingElse) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    constexpr uint64_t block = 256, segment = 65536;  // values per block and per segment
    struct length_case {
        uint64_t count;
        std::vector<uint64_t> positions;
    };
    std::vector<length_case> cases = {
        {0, {}}, {1, {0}}, {block - 1, {block - 2}}, {block, {block - 1}}, {block + 1, {0, block}},
        {segment - 1, {0, block - 1, segment - 2}}, {segment, {segment - block, segment - 1}},
        {segment + 1, {0, segment - 1, segment}},
        // Three whole segments and a remainder shorter than one block at the front.
        {3 * segment + 100, {0, 99, 100, segment + 99, segment + 100, 2 * segment + 99, 3 * segment + 99}},
        {2 * segment + 5 * block + 7, {}},
    };
    // Scattered extremes over a length of several segments that is no multiple of a block.
    std::mt19937_64 rng(24);
    length_case scattered{4 * segment + 3 * block + 77, {}};
    for (int k = 0; k < 300; ++k) scattered.positions.push_back(rng() % scattered.count);
    cases.push_back(scattered);
    // Every segment and block edge of a result of five segments and part of a sixth.
    length_case edges{5 * segment + 1234, {}};
    for (uint64_t at = 0; at < edges.count; at += block) edges.positions.insert(edges.positions.end(), {at, at + block - 1});
    cases.push_back(edges);

    for (int t = 0; t < target_count; ++t)
        for (const length_case &c : cases) {
            SCOPED_TRACE(testing::Message() << "target " << targets[t]->name << ", " << c.count << " values");
            const std::vector<uint32_t> in = values_with_extremes(c.count, c.positions);
            // One guard value on each side, which the pass must not touch.
            std::vector<float> values(c.count + 2);
            const uint32_t guard = 0x7f7fffffu;
            std::memcpy(values.data(), &guard, 4);
            std::memcpy(values.data() + c.count + 1, &guard, 4);
            if (c.count > 0) std::memcpy(values.data() + 1, in.data(), c.count * 4);
            targets[t]->restore_infinities(values.data() + 1, c.count);
            uint32_t bits;
            std::memcpy(&bits, values.data(), 4);
            EXPECT_EQ(bits, guard) << "the value before the result";
            std::memcpy(&bits, values.data() + c.count + 1, 4);
            EXPECT_EQ(bits, guard) << "the value after the result";
            uint64_t wrong = 0;
            for (uint64_t k = 0; k < c.count; ++k) {
                std::memcpy(&bits, values.data() + 1 + k, 4);
                if (bits != restored(in[k]) && wrong++ < 5)
                    ADD_FAILURE() << "value " << k << ": " << std::hex << bits << " for " << in[k];
            }
            EXPECT_EQ(wrong, 0u);
        }
}

}  // namespace
