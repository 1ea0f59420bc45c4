// SPDX-License-Identifier: BSD-3-Clause
// The composites' combination (engine.hpp, combine_rows) on every target, element type, order and
// integer arithmetic, against the definition written out here: row widths on both sides of every
// vector size, the types' extremes and, for the reals, NaN payloads, infinities and -0, bit for bit;
// the bytes after each row untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_support.hpp"
#include "typed_tests.hpp"

namespace {

using namespace engine_test;
using zrengine::combine_order;

// a - b by the definition: the exact difference, clamped to the type when saturating, else taken
// modulo 2^bits; for the reals what the hardware's subtraction gives.
template <class E>
E difference(E a, E b, bool saturate) {
    // Here saturate has no effect: an overflowing real difference becomes an infinity in either
    // arithmetic.
    if constexpr (std::is_floating_point_v<E>) {
        return a - b;
    } else {
        // The difference of two 64-bit values can need 65 bits, so it is formed in 128 and the
        // range checks see the true number. For int8, -128 - 1 is -129, which saturates to -128.
        const __int128 exact = __int128(a) - __int128(b);
        if (saturate) {
            if (exact > __int128(std::numeric_limits<E>::max())) return std::numeric_limits<E>::max();
            if (exact < __int128(std::numeric_limits<E>::lowest())) return std::numeric_limits<E>::lowest();
            return E(exact);
        }
        using U = std::make_unsigned_t<E>;
        // Going through the unsigned type keeps the low bits, which is the modulo. For int8, -129
        // keeps 127; for uint8, 3 - 5 = -2 keeps 254.
        return E(U(static_cast<unsigned __int128>(exact)));
    }
}

template <class E>
std::vector<E> values(std::mt19937 &rng, size_t count) {
    std::vector<E> specials;
    if constexpr (std::is_floating_point_v<E>) {
        using bits = std::conditional_t<sizeof(E) == 4, uint32_t, uint64_t>;
        // digits counts the implicit leading bit, so float gives 23 stored fraction bits and
        // double 52. The exponent mask below is then 255 << 23 or 2047 << 52.
        const int fraction = std::numeric_limits<E>::digits - 1;
        const bits quiet = bits(1) << (fraction - 1), exponent = ((bits(1) << (sizeof(E) * 8 - 1 - fraction)) - 1) << fraction;
        // Two quiet NaNs, one without and one with a payload, then a signalling one whose quiet
        // bit is clear, then a negative quiet one. They are built as bits because arithmetic could
        // not produce chosen payloads.
        for (const bits nan : {bits(exponent | quiet), bits(exponent | quiet | 5), bits(exponent | 3),
                               bits(bits(1) << (sizeof(E) * 8 - 1) | exponent | quiet | 9)}) {
            E v;
            std::memcpy(&v, &nan, sizeof v);
            specials.push_back(v);
        }
        for (const E v : {E(0), -E(0), std::numeric_limits<E>::infinity(), -std::numeric_limits<E>::infinity(),
                          std::numeric_limits<E>::max(), std::numeric_limits<E>::lowest(), E(1.5), E(-2.25)})
            specials.push_back(v);
    } else {
        // For unsigned types E(-1) is the maximum again and lowest is 0, so those values are
        // merely drawn more often.
        specials = {E(0), E(1), E(-1), std::numeric_limits<E>::max(), std::numeric_limits<E>::lowest(),
                    E(std::numeric_limits<E>::max() - 1), E(std::numeric_limits<E>::lowest() + 1)};
    }
    std::vector<E> out(count);
    for (E &v : out) {
        // About a third of the elements are specials, so rows of both operands regularly pair an
        // extreme with an extreme.
        if (rng() % 3 == 0) {
            v = specials[rng() % specials.size()];
        } else {
            const uint64_t bits = uint64_t(rng()) << 32 | rng();
            std::memcpy(&v, &bits, sizeof v);
            // Random bits can form a NaN or an infinity, and v - v is nonzero for an infinity
            // because it gives NaN. Such values become multiples of 1/8 from -1250 to 1250, which
            // leaves the non-finite inputs to the specials.
            if constexpr (std::is_floating_point_v<E>)
                if (v != v || v - v != 0) v = E(int64_t(bits % 20001) - 10000) / E(8);
        }
    }
    return out;
}

template <class E>
std::string described(E v) {
    if constexpr (std::is_floating_point_v<E>) {
        // The bits are printed too, since two NaNs with different payloads can look the same as
        // text.
        std::conditional_t<sizeof(E) == 4, uint32_t, uint64_t> bits;
        std::memcpy(&bits, &v, sizeof v);
        return std::to_string(v) + " (bits " + std::to_string(bits) + ")";
    } else {
        return std::to_string(+v);
    }
}

// One combination of `rows` rows of `width` elements, each row followed by `pad` spare elements.
template <class E>
::testing::AssertionResult combines_as_defined(combine_order order, bool saturate, int64_t width, std::mt19937 &rng) {
    const int32_t rows = 3;
    // line counts elements, while the call takes strides in bytes, hence the factor sizeof(E). The
    // spare elements hold random values, not a fixed mark.
    const int64_t pad = 5, line = width + pad;
    std::vector<E> dst = values<E>(rng, size_t(line * rows)), other = values<E>(rng, size_t(line * rows));
    // The combination overwrites dst in place, so the operands have to be saved to work out the
    // expected result.
    const std::vector<E> before = dst;
    zrengine::combine_rows(zrengine::element_traits<E>::id, order, saturate, dst.data(), line * int64_t(sizeof(E)),
                           other.data(), line * int64_t(sizeof(E)), width, rows);
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < line; ++x) {
            const size_t i = size_t(y * line + x);
            const E a = order == combine_order::dst_minus_other ? before[i] : other[i];
            const E b = order == combine_order::dst_minus_other ? other[i] : before[i];
            // Past the width the expected value is the old one, so a vector write that runs over
            // the row's end is caught.
            const E want = x < width ? difference(a, b, saturate) : before[i];
            // Compares bytes, because == would reject two identical NaNs and accept -0 for 0.
            if (std::memcmp(&dst[i], &want, sizeof want) != 0)
                return ::testing::AssertionFailure()
                       << "width " << width << ", (" << x << ", " << y << "): " << described(a) << " - " << described(b)
                       << " gave " << described(dst[i]) << ", want " << described(want);
        }
    return ::testing::AssertionSuccess();
}

template <class E>
class Combine : public ::testing::Test {
protected:
    // Cleared here rather than at the end of the test, because a failed ASSERT leaves the test
    // body early and the forced target would carry over to the next type.
    void TearDown() override { zrengine::set_test_switches(nullptr); }
};
TYPED_TEST_SUITE(Combine, zrtest::gtest_engine_types);

TYPED_TEST(Combine, EveryTargetOrderAndArithmeticMatchesTheDefinition) {
    // The generator is seeded once per element type and runs on through the loops, so each
    // combination gets new data while a rerun repeats the same sequence.
    std::mt19937 rng(4242);
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    for (int t = 0; t < target_count; ++t) {
        const zrengine::test_switches switches{targets[t]->name, false, path::runs, 0};
        zrengine::set_test_switches(&switches);
        for (const combine_order order : {combine_order::dst_minus_other, combine_order::other_minus_dst})
            for (const bool saturate : {true, false})
                for (const int64_t width : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100})
                    ASSERT_TRUE(combines_as_defined<TypeParam>(order, saturate, width, rng))
                        << "target " << targets[t]->name << ", "
                        << (order == combine_order::dst_minus_other ? "dst - other" : "other - dst") << ", "
                        << (saturate ? "saturating" : "wrapping");
    }
}

}  // namespace
