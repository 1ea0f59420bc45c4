// Hostile arguments at every function of the platform library: each defect must give its own
// negative status and leave every output untouched. Buffers sit against guard pages, so an access
// past what the arguments declare faults instead of passing unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "guarded_memory.hpp"
#include "platform_api.hpp"
#include "oracle.hpp"
#include "random_inputs.hpp"

namespace hardening {
namespace {

// Spoils one argument at a time in calls to the size query, Init and the two operations, for each
// element type, and compares the returned status with a table. Outputs are filled with a known
// pattern before the call and compared after it, so a refusal that still wrote something shows up.
// The stages depend on each other: the query gives the buffer sizes, Init fills a specification of
// that size, and only then can an operation run. prepared_spec performs the first two steps for
// the operation tests, which then change copies of one working call.
bool all_bytes_are(const uint8_t *bytes, size_t count, uint8_t value) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != value) return false;
    return true;
}

TEST(PlatformArguments, AllocatorRefusesNonPositiveLengths) {
    for (const int length : {0, -1, -64, INT_MIN}) EXPECT_EQ(ippsMalloc_8u(length), nullptr) << "length " << length;
    // There is no result to check here: the test only needs the call to return normally.
    ippsFree(nullptr);
}

struct size_case {
    const char *name;
    zripp_size roi, mask;
    bool null_spec_size, null_buffer_size;
    zripp_status expected;
};

// Both cell-count overflows pass INT_MAX = 2147483647: 65536 * 65536 is 2^32, and 46341 * 46341 is
// 2147488281, while 46340 squared would still fit. In the last two rows the mask has exactly
// INT_MAX cells, which fits an int, so the overflow has to come from sizes derived from it and not
// from the cell count.
const size_case size_cases[] = {
    {"null spec size", {20, 10}, {3, 3}, true, false, zripp_err_null_pointer},
    {"null buffer size", {20, 10}, {3, 3}, false, true, zripp_err_null_pointer},
    {"image width 0", {0, 10}, {3, 3}, false, false, zripp_err_image_size},
    {"image height 0", {20, 0}, {3, 3}, false, false, zripp_err_image_size},
    {"negative image width", {-20, 10}, {3, 3}, false, false, zripp_err_image_size},
    {"most negative image height", {20, INT_MIN}, {3, 3}, false, false, zripp_err_image_size},
    {"mask width 0", {20, 10}, {0, 3}, false, false, zripp_err_mask_size},
    {"mask height 0", {20, 10}, {3, 0}, false, false, zripp_err_mask_size},
    {"negative mask width", {20, 10}, {-3, 3}, false, false, zripp_err_mask_size},
    {"negative mask height", {20, 10}, {3, -1}, false, false, zripp_err_mask_size},
    {"mask cells overflow", {20, 10}, {65536, 65536}, false, false, zripp_err_overflow},
    {"mask cells just overflow", {20, 10}, {46341, 46341}, false, false, zripp_err_overflow},
    {"widest mask on the widest image", {INT_MAX, 10}, {INT_MAX, 1}, false, false, zripp_err_overflow},
    {"tallest mask on the tallest image", {20, INT_MAX}, {1, INT_MAX}, false, false, zripp_err_overflow},
};

template <class T>
void check_get_size_cases() {
    for (const size_case &c : size_cases) {
        // Two different odd values, so a stray write to either output is seen. When one pointer is
        // null, its variable is not passed at all and the check on the other one carries the
        // weight.
        int spec_size = -12345, buffer_size = -54321;
        const zripp_status status = platform_functions<T>::get_size(
            c.roi, c.mask, c.null_spec_size ? nullptr : &spec_size, c.null_buffer_size ? nullptr : &buffer_size);
        EXPECT_EQ(status, c.expected) << public_api<T>::name << ": " << c.name;
        EXPECT_EQ(spec_size, -12345) << public_api<T>::name << ": " << c.name;
        EXPECT_EQ(buffer_size, -54321) << public_api<T>::name << ": " << c.name;
    }
    // A valid query last, so a function that refuses everything cannot pass. Starting from 0 means
    // both sizes must really have been written.
    int spec_size = 0, buffer_size = 0;
    EXPECT_EQ(platform_functions<T>::get_size({20, 10}, {3, 3}, &spec_size, &buffer_size), zripp_ok);
    EXPECT_GT(spec_size, 0);
    EXPECT_GT(buffer_size, 0);
}

TEST(PlatformArguments, SizeQueryRejectsEachDefect) {
    for_each_element_type([](auto tag) { check_get_size_cases<decltype(tag)>(); });
}

// A specification and work buffer of exactly the sizes the query reported, each flush against a
// guard page, prepared by Init for one image extent and mask.
template <class T>
struct prepared_spec {
    prepared_spec(zripp_size roi, const std::vector<uint8_t> &mask, zripp_size mask_size, flush side = flush::end)
        : spec_bytes(reported(roi, mask_size, true)), work(reported(roi, mask_size, false), side), spec(spec_bytes, side) {
        // Init's status is kept, not checked here; a caller that relies on the specification has
        // to test it first.
        status = platform_functions<T>::init(roi, mask.data(), mask_size, as_spec(), work.data());
    }
    // Runs the whole query and hands back one of its two results, dropping the status. If the
    // query refuses and leaves its outputs alone, the answer is 0. Being static, it also serves
    // callers that need only a size.
    static int reported(zripp_size roi, zripp_size mask_size, bool want_spec) {
        int spec_size = 0, buffer_size = 0;
        platform_functions<T>::get_size(roi, mask_size, &spec_size, &buffer_size);
        return want_spec ? spec_size : buffer_size;
    }
    zripp_morph_spec *as_spec() const { return reinterpret_cast<zripp_morph_spec *>(spec.data()); }

    // Members are initialised in this declaration order, whatever the constructor's list says.
    // spec_bytes must stay above spec, which takes its length from it.
    int spec_bytes;
    guarded_bytes work;
    guarded_bytes spec;
    zripp_status status = zripp_ok;
};

struct init_case {
    const char *name;
    zripp_size roi, mask;
    bool null_mask, null_spec, null_buffer;
    zripp_status expected;
};

const init_case init_cases[] = {
    {"null mask", {20, 10}, {3, 3}, true, false, false, zripp_err_null_pointer},
    {"null spec", {20, 10}, {3, 3}, false, true, false, zripp_err_null_pointer},
    {"null buffer", {20, 10}, {3, 3}, false, false, true, zripp_err_null_pointer},
    {"image width 0", {0, 10}, {3, 3}, false, false, false, zripp_err_image_size},
    {"negative image height", {20, -10}, {3, 3}, false, false, false, zripp_err_image_size},
    {"mask width 0", {20, 10}, {0, 3}, false, false, false, zripp_err_mask_size},
    {"negative mask height", {20, 10}, {3, -3}, false, false, false, zripp_err_mask_size},
    {"mask cells overflow", {20, 10}, {65536, 65536}, false, false, false, zripp_err_overflow},
    {"widest mask on the widest image", {INT_MAX, 10}, {INT_MAX, 1}, false, false, false, zripp_err_overflow},
};

// The mask holds 9 guarded bytes, so a failing Init that read the declared mask would fault.
template <class T>
void check_init_cases() {
    // The sizes come from the valid 20 x 10 image and 3 x 3 mask, because the query refuses the
    // spoilt extents in the table and would report nothing usable for them.
    const int spec_size = prepared_spec<T>::reported({20, 10}, {3, 3}, true);
    const int buffer_size = prepared_spec<T>::reported({20, 10}, {3, 3}, false);
    for (const init_case &c : init_cases) {
        // The braces matter: with parentheses, spec(size_t(spec_size)) would declare a function
        // instead of a buffer.
        guarded_bytes mask(9), spec{size_t(spec_size)}, work{size_t(buffer_size)};
        std::memset(mask.data(), 1, 9);
        // A nonzero pattern also reveals an Init that clears its outputs before it checks its
        // arguments.
        std::memset(spec.data(), 0x5a, spec.size());
        std::memset(work.data(), 0x5a, work.size());
        const zripp_status status = platform_functions<T>::init(
            c.roi, c.null_mask ? nullptr : mask.data(), c.mask,
            c.null_spec ? nullptr : reinterpret_cast<zripp_morph_spec *>(spec.data()), c.null_buffer ? nullptr : work.data());
        EXPECT_EQ(status, c.expected) << public_api<T>::name << ": " << c.name;
        EXPECT_TRUE(all_bytes_are(spec.data(), spec.size(), 0x5a)) << public_api<T>::name << ": " << c.name;
        EXPECT_TRUE(all_bytes_are(work.data(), work.size(), 0x5a)) << public_api<T>::name << ": " << c.name;
    }
}

TEST(PlatformArguments, InitRejectsEachDefectAndWritesNothing) {
    for_each_element_type([](auto tag) { check_init_cases<decltype(tag)>(); });
}

// One operation call, valid until a case changes one argument.
template <class T>
struct operation_call {
    const T *src;
    int src_step;
    T *dst;
    int dst_step;
    zripp_size roi;
    zripp_border_type border;
    const zripp_morph_spec *spec;
    uint8_t *buffer;
};

template <class T>
struct operation_case {
    std::string name;
    // Changes the call it is given in place, so it must receive a copy of the valid one.
    std::function<void(operation_call<T> &)> spoil;
    std::vector<zripp_status> accepted;  // more than one only where two defects cannot be separated
};

// Init saw a 20 x 10 image; lines are 32 elements apart, so a larger operation passes the step
// check and must be caught by the size test, and src and dst end where row 10 would begin.
constexpr zripp_size init_roi{20, 10};
constexpr int line_elements = 32;
// 9 * 32 + 20 = 308 elements, indexes 0 to 307. A width of 21 would need index 308 on the last
// line, and a height of 11 would need index 320 onwards, so a missed size test runs past the end.
constexpr size_t image_elements = size_t(init_roi.height - 1) * line_elements + init_roi.width;

// Each case breaks one argument and leaves the rest valid, so the status can be tied to that
// defect. The short steps miss by a single byte: a 20-element line of a four-byte type needs 80,
// and the case passes 79. The widest image accepts two statuses because INT_MAX elements are
// longer than any step used here and, for types wider than a byte, their length in bytes also
// overflows an int.
template <class T>
std::vector<operation_case<T>> operation_cases() {
    const int element = int(sizeof(T));
    const int step = line_elements * element;
    std::vector<operation_case<T>> cases = {
        {"null src", [](auto &c) { c.src = nullptr; }, {zripp_err_null_pointer}},
        {"null dst", [](auto &c) { c.dst = nullptr; }, {zripp_err_null_pointer}},
        {"null spec", [](auto &c) { c.spec = nullptr; }, {zripp_err_null_pointer}},
        {"null buffer", [](auto &c) { c.buffer = nullptr; }, {zripp_err_null_pointer}},
        {"width 0", [](auto &c) { c.roi.width = 0; }, {zripp_err_image_size}},
        {"height 0", [](auto &c) { c.roi.height = 0; }, {zripp_err_image_size}},
        {"negative width", [](auto &c) { c.roi.width = -1; }, {zripp_err_image_size}},
        {"most negative height", [](auto &c) { c.roi.height = INT_MIN; }, {zripp_err_image_size}},
        {"src step one byte short", [=](auto &c) { c.src_step = init_roi.width * element - 1; }, {zripp_err_step}},
        {"dst step one byte short", [=](auto &c) { c.dst_step = init_roi.width * element - 1; }, {zripp_err_step}},
        {"src step 0", [](auto &c) { c.src_step = 0; }, {zripp_err_step}},
        {"dst step negative", [=](auto &c) { c.dst_step = -step; }, {zripp_err_step}},
        {"wider than Init's image", [](auto &c) { c.roi.width = init_roi.width + 1; }, {zripp_err_roi}},
        {"taller than Init's image", [](auto &c) { c.roi.height = init_roi.height + 1; }, {zripp_err_roi}},
        {"widest image", [](auto &c) { c.roi.width = INT_MAX; }, {zripp_err_overflow, zripp_err_step}},
    };
    // The list must not contain the value of zripp_border_const, which the unspoilt call uses.
    // Each lambda captures its border by value, since it runs after the loop has ended.
    for (const int border : {0, 1, 2, 3, 4, 5, 7, 8, 16, -1, -6, INT_MAX, INT_MIN})
        cases.push_back({"border type " + std::to_string(border), [=](auto &c) { c.border = border; }, {zripp_err_border}});
    return cases;
}

// Specifications Init did not prepare for T: never initialised (zeros, garbage), or prepared for
// another element type with the same image and mask.
template <class T>
std::vector<std::pair<std::string, std::vector<uint8_t>>> foreign_specs(const std::vector<uint8_t> &mask) {
    const int size = prepared_spec<T>::reported(init_roi, {3, 3}, true);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> specs;
    specs.push_back({"zeroed spec", std::vector<uint8_t>(size_t(size), 0)});
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<uint8_t> garbage(static_cast<size_t>(size));
    for (uint8_t &b : garbage) b = uint8_t(rng());
    specs.push_back({"garbage spec", garbage});
    for_each_element_type([&](auto tag) {
        using U = decltype(tag);
        // This return leaves only the lambda, so it skips T itself and the visit goes on to the
        // other three types.
        if (std::is_same_v<U, T>) return;
        prepared_spec<U> other(init_roi, mask, {3, 3});
        // The bytes are copied out because other is destroyed when the lambda returns. The copy
        // keeps U's own length, which need not equal the size reported for T.
        specs.push_back({std::string("spec for ") + public_api<U>::name,
                         std::vector<uint8_t>(other.spec.data(), other.spec.data() + other.spec.size())});
    });
    return specs;
}

template <class T>
void check_operation_cases(morph_op op) {
    const std::vector<uint8_t> mask(9, 1);
    prepared_spec<T> prepared(init_roi, mask, {3, 3});
    // A failed ASSERT leaves only this function; the calling test still goes on to the other
    // operations and types.
    ASSERT_EQ(prepared.status, zripp_ok);
    guarded_array<T> src(image_elements), dst(image_elements);
    // Values run from 0 to 10 and so fit every element type.
    for (size_t i = 0; i < image_elements; ++i) src[i] = T(i % 11);
    const T fill = T(5);
    const auto run = [&](const operation_call<T> &c) {
        // Refilling before each call keeps a write by one case from being blamed on the next. The
        // 12 elements between lines are filled too, so writes there also count.
        for (size_t i = 0; i < image_elements; ++i) dst[i] = fill;
        return platform_operation<T>(op)(c.src, c.src_step, c.dst, c.dst_step, c.roi, c.border, T(0), c.spec, c.buffer);
    };
    const auto dst_untouched = [&] {
        for (size_t i = 0; i < image_elements; ++i)
            if (dst[i] != fill) return false;
        return true;
    };
    const int step = line_elements * int(sizeof(T));
    const operation_call<T> valid{src.data(), step, dst.data(), step, init_roi, zripp_border_const,
                                  prepared.as_spec(), prepared.work.data()};
    const std::string where = std::string(op_name(op)) + " " + public_api<T>::name + ": ";

    // These two checks give the refusals below their meaning: the base call works, and a call that
    // writes is noticed by dst_untouched.
    ASSERT_EQ(run(valid), zripp_ok) << where << "the unspoilt call";
    ASSERT_FALSE(dst_untouched()) << where << "the unspoilt call wrote nothing";

    for (const operation_case<T> &c : operation_cases<T>()) {
        // A fresh copy for each case, so defects never add up.
        operation_call<T> call = valid;
        c.spoil(call);
        const zripp_status status = run(call);
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), status), c.accepted.end())
            << where << c.name << " gave status " << status;
        EXPECT_TRUE(dst_untouched()) << where << c.name;
    }
    for (const auto &[name, bytes] : foreign_specs<T>(mask)) {
        // Sized to the foreign bytes, not to T's specification. Everything else in the call stays
        // valid, including the work buffer, so only the specification can cause the refusal.
        guarded_bytes spec(bytes.size());
        std::memcpy(spec.data(), bytes.data(), bytes.size());
        operation_call<T> call = valid;
        call.spec = reinterpret_cast<const zripp_morph_spec *>(spec.data());
        EXPECT_EQ(run(call), zripp_err_spec) << where << name;
        EXPECT_TRUE(dst_untouched()) << where << name;
    }
}

TEST(PlatformArguments, OperationsRejectEachDefectAndWriteNothing) {
    for_each_element_type([](auto tag) {
        for (const morph_op op : both_ops) check_operation_cases<decltype(tag)>(op);
    });
}

}  // namespace
}  // namespace hardening
