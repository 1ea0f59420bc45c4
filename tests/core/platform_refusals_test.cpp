// SPDX-License-Identifier: BSD-3-Clause
// Bad arguments at every function of the platform library: each defect gives its own negative
// status, one per kind of defect and distinct between kinds, and leaves every output untouched.
// The buffers hold exactly what the arguments of the valid call declare and sit against guard
// pages, so an access by a refused argument faults instead of passing unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "platform_functions.hpp"
#include "typed_tests.hpp"

namespace {

using zrtest::guarded_bytes;
using zrtest::operation;

// True only when all `count` bytes hold `value`, and also when `count` is 0. The tests fill a
// buffer with one byte value and use this to show that a refused call left it alone.
bool all_bytes_are(const uint8_t *bytes, size_t count, uint8_t value) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != value) return false;
    return true;
}

// INT_MIN is in the list because negating it overflows an int. The free of null has no expectation
// of its own: the test passes if the call returns.
TEST(Allocator, RefusesLengthsUpToZeroAndFreeOfNullDoesNothing) {
    for (const int length : {0, -1, -64, INT_MIN}) EXPECT_EQ(ippsMalloc_8u(length), nullptr) << "length " << length;
    ippsFree(nullptr);
}

// The fixture holds no state. It exists so that each test below runs once per element type in
// `gtest_element_types`, and each run builds its own buffers.
template <class T>
class PlatformRefusals : public ::testing::Test {};
TYPED_TEST_SUITE(PlatformRefusals, zrtest::gtest_element_types);

template <class T>
using functions = zrtest::platform_functions<T>;

template <class T>
const char *type_name() {
    return zrtest::entry_points<T>::type_name;
}

// The valid call: Init sees a 20 x 10 image and a 3 x 3 mask; lines are 32 elements apart, so a
// larger operation passes the step check and must be caught by the size check, and src and dst
// end where row 10 would begin.
constexpr zripp_size init_roi{20, 10};
constexpr zripp_size mask_size{3, 3};
constexpr int line_elements = 32;
// 9 full lines of 32 elements plus the 20 used in the last one: 308. The last line has no padding,
// so even one element too many there runs past the end of the array.
constexpr size_t image_elements = size_t(init_roi.height - 1) * line_elements + init_roi.width;

// The sizes the query gives for a roi and mask it must accept, one at a time: the specification's
// when `want_spec` is true, else the work buffer's. A refusal is recorded as a test failure but
// does not stop the caller.
template <class T>
int reported(zripp_size roi, zripp_size mask, bool want_spec) {
    int spec_size = 0, buffer_size = 0;
    EXPECT_EQ(functions<T>::get_size(roi, mask, &spec_size, &buffer_size), zripp_ok);
    return want_spec ? spec_size : buffer_size;
}

TYPED_TEST(PlatformRefusals, SizeQueryRefusesEachDefectAndWritesNothing) {
    using T = TypeParam;
    // Each row spoils one property of an otherwise acceptable query. 46341 x 46341 is 2147488281
    // cells, just above 2^31 - 1, while 46340 x 46340 would still fit. The INT_MAX x 1 masks have
    // a cell count that fits an int, so there the refusal has to come from a later size
    // computation.
    const struct {
        const char *what;
        zripp_size roi, mask;
        bool null_spec_size, null_buffer_size;
        zripp_status expected;
    } cases[] = {
        {"null spec size", init_roi, mask_size, true, false, zripp_err_null_pointer},
        {"null buffer size", init_roi, mask_size, false, true, zripp_err_null_pointer},
        {"image width 0", {0, 10}, mask_size, false, false, zripp_err_image_size},
        {"image height 0", {20, 0}, mask_size, false, false, zripp_err_image_size},
        {"image height -1", {20, -1}, mask_size, false, false, zripp_err_image_size},
        {"negative image width", {-20, 10}, mask_size, false, false, zripp_err_image_size},
        {"most negative image height", {20, INT_MIN}, mask_size, false, false, zripp_err_image_size},
        {"mask width 0", init_roi, {0, 3}, false, false, zripp_err_mask_size},
        {"mask height 0", init_roi, {3, 0}, false, false, zripp_err_mask_size},
        {"negative mask width", init_roi, {-3, 3}, false, false, zripp_err_mask_size},
        {"mask height -1", init_roi, {3, -1}, false, false, zripp_err_mask_size},
        {"mask height -3", init_roi, {3, -3}, false, false, zripp_err_mask_size},
        {"mask cells overflow", init_roi, {65536, 65536}, false, false, zripp_err_overflow},
        {"mask cells just overflow", init_roi, {46341, 46341}, false, false, zripp_err_overflow},
        {"widest mask on the widest image", {INT_MAX, 10}, {INT_MAX, 1}, false, false, zripp_err_overflow},
        {"tallest mask on the tallest image", {20, INT_MAX}, {1, INT_MAX}, false, false, zripp_err_overflow},
        // The mask within the image's reach decides the buffers, so the image must be as large.
        {"specification over 2^31 - 1 bytes", {40000, 40000}, {40000, 40000}, false, false, zripp_err_overflow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(type_name<T>()) + ": " + c.what);
        // Two different negative markers, which no successful query returns. They reveal a write
        // to either output, including the one whose pointer is valid while the other is null.
        int spec_size = -12345, buffer_size = -54321;
        EXPECT_EQ(functions<T>::get_size(c.roi, c.mask, c.null_spec_size ? nullptr : &spec_size,
                                         c.null_buffer_size ? nullptr : &buffer_size),
                  c.expected);
        EXPECT_EQ(spec_size, -12345);
        EXPECT_EQ(buffer_size, -54321);
    }
    // The unspoilt query must succeed with positive sizes, otherwise a function that refuses
    // everything would pass the loop above.
    int spec_size = 0, buffer_size = 0;
    EXPECT_EQ(functions<T>::get_size(init_roi, mask_size, &spec_size, &buffer_size), zripp_ok);
    EXPECT_GT(spec_size, 0);
    EXPECT_GT(buffer_size, 0);
}

// The mask holds 9 guarded bytes, so a failing Init that read the declared mask would fault.
TYPED_TEST(PlatformRefusals, InitRefusesEachDefectAndWritesNothing) {
    using T = TypeParam;
    // Both sizes belong to the valid image and mask and serve every case, since a refused Init
    // must not touch its buffers whatever extent the case declares.
    const int spec_size = reported<T>(init_roi, mask_size, true);
    const int buffer_size = reported<T>(init_roi, mask_size, false);
    // Here the products matter: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and 65536 x
    // 32768 is exactly 2^31, one more than an int holds. A check made on a wrapped product could
    // miss both.
    const struct {
        const char *what;
        zripp_size roi, mask;
        bool null_mask, null_spec, null_buffer;
        zripp_status expected;
    } cases[] = {
        {"null mask", init_roi, mask_size, true, false, false, zripp_err_null_pointer},
        {"null spec", init_roi, mask_size, false, true, false, zripp_err_null_pointer},
        {"null buffer", init_roi, mask_size, false, false, true, zripp_err_null_pointer},
        {"image width 0", {0, 10}, mask_size, false, false, false, zripp_err_image_size},
        {"image width -5", {-5, 10}, mask_size, false, false, false, zripp_err_image_size},
        {"image height 0", {20, 0}, mask_size, false, false, false, zripp_err_image_size},
        {"negative image height", {20, -10}, mask_size, false, false, false, zripp_err_image_size},
        {"mask width 0", init_roi, {0, 3}, false, false, false, zripp_err_mask_size},
        {"mask height 0", init_roi, {1, 0}, false, false, false, zripp_err_mask_size},
        {"negative mask height", init_roi, {3, -3}, false, false, false, zripp_err_mask_size},
        {"mask cells overflow", init_roi, {65536, 65536}, false, false, false, zripp_err_overflow},
        {"mask of more than 2^31 - 1 elements", init_roi, {65536, 32768}, false, false, false, zripp_err_overflow},
        {"widest mask on the widest image", {INT_MAX, 10}, {INT_MAX, 1}, false, false, false, zripp_err_overflow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(type_name<T>()) + ": " + c.what);
        // Fresh buffers for each case, so a write by one refused call cannot be blamed on the
        // next.
        guarded_bytes mask(9), spec{size_t(spec_size)}, work{size_t(buffer_size)};
        std::memset(mask.data(), 1, 9);
        std::memset(spec.data(), 0x5a, spec.size());
        std::memset(work.data(), 0x5a, work.size());
        // Null replaces only the argument passed. The real buffers still exist, so the checks
        // below can look at both of them in every case.
        const zripp_status status = functions<T>::init(
            c.roi, c.null_mask ? nullptr : mask.data(), c.mask,
            c.null_spec ? nullptr : reinterpret_cast<zripp_morph_spec *>(spec.data()),
            c.null_buffer ? nullptr : work.data());
        EXPECT_EQ(status, c.expected);
        EXPECT_TRUE(all_bytes_are(spec.data(), spec.size(), 0x5a)) << "spec written";
        EXPECT_TRUE(all_bytes_are(work.data(), work.size(), 0x5a)) << "work buffer written";
    }
}

// A specification and work buffer of exactly the reported sizes, against guard pages, prepared by
// Init for the valid call's image and mask.
template <class T>
struct prepared_spec {
    // The buffers are sized in the initialiser list and Init runs in the body, once both exist.
    // The status is stored because a gtest ASSERT cannot be used in a constructor; the user of the
    // object checks it.
    explicit prepared_spec(const std::vector<uint8_t> &mask)
        : spec(size_t(reported<T>(init_roi, mask_size, true))), work(size_t(reported<T>(init_roi, mask_size, false))) {
        status = functions<T>::init(init_roi, mask.data(), mask_size, handle(), work.data());
    }
    zripp_morph_spec *handle() const { return reinterpret_cast<zripp_morph_spec *>(spec.data()); }

    // These own the memory that `handle()` points into, so the object must outlive each call that
    // uses the handle.
    guarded_bytes spec, work;
    zripp_status status;
};

// One operation call, valid until a case changes one argument.
template <class T>
struct operation_call {
    // Steps are in bytes, not elements, and the pointers are borrowed from the test's own arrays.
    // A plain copy is therefore enough to derive a spoilt call from the valid one.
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
    std::string what;
    const char *kind;  // defects of one kind share a status; null where two kinds cannot be told apart
    // Edits a copy of the valid call in place. The status that comes back must be one of
    // `accepted`.
    std::function<void(operation_call<T> &)> spoil;
    std::vector<zripp_status> accepted;
};

// Built per element type because step and line-length defects depend on the element size: for
// 16-bit elements a 20-element line needs 40 bytes, so the short step is 39.
template <class T>
std::vector<operation_case<T>> operation_cases() {
    const int element = int(sizeof(T));
    const int step = line_elements * element;
    // The widest image breaks several rules at once. With one-byte elements its line is exactly
    // 2^31 - 1 bytes, which fits, but the step is too short; with larger elements the line length
    // itself overflows. Either status is accepted, and the null kind keeps the case out of the
    // comparison of kinds.
    std::vector<operation_case<T>> cases = {
        {"null src", "null", [](auto &c) { c.src = nullptr; }, {zripp_err_null_pointer}},
        {"null dst", "null", [](auto &c) { c.dst = nullptr; }, {zripp_err_null_pointer}},
        {"null spec", "null", [](auto &c) { c.spec = nullptr; }, {zripp_err_null_pointer}},
        {"null buffer", "null", [](auto &c) { c.buffer = nullptr; }, {zripp_err_null_pointer}},
        {"width 0", "image", [](auto &c) { c.roi.width = 0; }, {zripp_err_image_size}},
        {"height 0", "image", [](auto &c) { c.roi.height = 0; }, {zripp_err_image_size}},
        {"height -1", "image", [](auto &c) { c.roi.height = -1; }, {zripp_err_image_size}},
        {"negative width", "image", [](auto &c) { c.roi.width = -1; }, {zripp_err_image_size}},
        {"most negative height", "image", [](auto &c) { c.roi.height = INT_MIN; }, {zripp_err_image_size}},
        {"src step one byte short", "step", [=](auto &c) { c.src_step = init_roi.width * element - 1; },
         {zripp_err_step}},
        {"dst step one byte short", "step", [=](auto &c) { c.dst_step = init_roi.width * element - 1; },
         {zripp_err_step}},
        {"src step 0", "step", [](auto &c) { c.src_step = 0; }, {zripp_err_step}},
        {"steps 0", "step", [](auto &c) { c.src_step = c.dst_step = 0; }, {zripp_err_step}},
        {"src step negative", "step", [=](auto &c) { c.src_step = -step; }, {zripp_err_step}},
        {"dst step negative", "step", [=](auto &c) { c.dst_step = -step; }, {zripp_err_step}},
        {"one column wider than Init's image", "roi", [](auto &c) { c.roi.width = init_roi.width + 1; },
         {zripp_err_roi}},
        {"one line taller than Init's image", "roi", [](auto &c) { c.roi.height = init_roi.height + 1; },
         {zripp_err_roi}},
        {"widest image", nullptr, [](auto &c) { c.roi.width = INT_MAX; }, {zripp_err_overflow, zripp_err_step}},
    };
    // A line of 2^30 16-bit elements is 2^31 bytes: beyond the step type.
    if constexpr (sizeof(T) > 1)
        cases.push_back({"line over 2^31 - 1 bytes", "overflow",
                         [=](auto &c) {
                             // For 2-byte elements the width is 1073741823 + 1 = 2^30, for 4-byte
                             // ones 2^29; both make a line of 2^31 bytes. One-byte elements are
                             // excluded above because INT_MAX + 1 would overflow here. Even the
                             // largest step is one byte short, yet the overflow must be reported,
                             // not the step.
                             c.roi = {INT_MAX / element + 1, 1};
                             c.src_step = c.dst_step = INT_MAX;
                         },
                         {zripp_err_overflow}});
    // 6 is missing from the list because the operations accept it. The lambda captures `border` by
    // value, since it runs long after the loop variable is gone.
    for (const int border : {0, 1, 2, 3, 4, 5, 7, 8, 16, -1, -6, INT_MAX, INT_MIN})
        cases.push_back({"border type " + std::to_string(border), "border", [=](auto &c) { c.border = border; },
                         {zripp_err_border}});
    return cases;
}

// Specifications Init did not prepare for T: never prepared (zeros, garbage), or prepared for
// another element type with the same image and mask.
template <class T>
std::vector<std::pair<std::string, std::vector<uint8_t>>> foreign_specs(const std::vector<uint8_t> &mask) {
    const size_t size = size_t(reported<T>(init_roi, mask_size, true));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> specs;
    specs.push_back({"zeroed spec", std::vector<uint8_t>(size, 0)});
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<uint8_t> random_bytes(size), patterned(size);
    for (uint8_t &b : random_bytes) b = uint8_t(rng());
    // The multiplier is odd, so the bytes pass through all 256 values before repeating: 7, 138, 13
    // and so on.
    for (size_t k = 0; k < size; ++k) patterned[k] = uint8_t(k * 131 + 7);
    specs.push_back({"spec of random bytes", random_bytes});
    specs.push_back({"spec of patterned bytes", patterned});
    // The lambda's argument only carries the type, and its value is unused. The `return` skips T
    // itself and goes on with the next type.
    zrtest::for_each_element_type([&](auto element) {
        using U = decltype(element);
        if (std::is_same_v<U, T>) return;
        const prepared_spec<U> other(mask);
        // The bytes are copied out because `other` is destroyed when the lambda returns. Their
        // number is what the query reports for U, which need not equal `size`.
        specs.push_back({std::string("spec for ") + type_name<U>(),
                         std::vector<uint8_t>(other.spec.data(), other.spec.data() + other.spec.size())});
    });
    return specs;
}

TYPED_TEST(PlatformRefusals, OperationsRefuseEachDefectAndWriteNothing) {
    using T = TypeParam;
    const std::vector<uint8_t> mask(9, 1);
    const prepared_spec<T> prepared(mask);
    ASSERT_EQ(prepared.status, zripp_ok);
    zrtest::guarded_array<T> src(image_elements), dst(image_elements);
    // Values 0 to 10, exact in each element type and below the 0x5a (90) that fills dst, so for
    // 8-bit elements a written result cannot pass for an untouched byte.
    for (size_t i = 0; i < image_elements; ++i) src[i] = T(i % 11);
    const int step = line_elements * int(sizeof(T));
    const operation_call<T> valid{src.data(), step, dst.data(), step, init_roi, zripp_border_const,
                                  prepared.handle(), prepared.work.data()};
    // Filled across both operations, so it also shows whether erosion and dilation report the same
    // status for the same kind of defect.
    std::map<std::string, std::set<zripp_status>> statuses_by_kind;
    for (const operation op : zrtest::both_operations) {
        const std::string where = std::string(zrtest::operation_name(op)) + " " + type_name<T>() + ": ";
        // Refills the test's own dst before every call, even when the call gets a null dst, so
        // `dst_untouched` speaks only about the latest call.
        const auto run = [&](const operation_call<T> &c) {
            std::memset(dst.data(), 0x5a, image_elements * sizeof(T));
            return zrtest::platform_operation<T>(op)(c.src, c.src_step, c.dst, c.dst_step, c.roi, c.border, T(0),
                                                     c.spec, c.buffer);
        };
        const auto dst_untouched = [&] {
            return all_bytes_are(reinterpret_cast<const uint8_t *>(dst.data()), image_elements * sizeof(T), 0x5a);
        };
        const auto work_bytes = [&] {
            return std::vector<uint8_t>(prepared.work.data(), prepared.work.data() + prepared.work.size());
        };
        // The unspoilt call has to succeed and write first. Only then does a refusal below point
        // to the changed argument, and only then is an untouched dst evidence.
        ASSERT_EQ(run(valid), zripp_ok) << where << "the unspoilt call";
        ASSERT_FALSE(dst_untouched()) << where << "the unspoilt call wrote nothing";
        for (const operation_case<T> &c : operation_cases<T>()) {
            operation_call<T> call = valid;
            c.spoil(call);
            // Taken anew for each case, because the valid call may have changed the work buffer
            // since Init.
            const std::vector<uint8_t> work_before = work_bytes();
            const zripp_status status = run(call);
            EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), status), c.accepted.end())
                << where << c.what << " gave status " << status;
            EXPECT_TRUE(dst_untouched()) << where << c.what;
            EXPECT_EQ(work_bytes(), work_before) << where << c.what << ": work buffer written";
            if (c.kind != nullptr) statuses_by_kind[c.kind].insert(status);
        }
        for (const auto &[name, bytes] : foreign_specs<T>(mask)) {
            // Sized to these bytes exactly, so an operation that reads further on the word of a
            // foreign header faults.
            guarded_bytes spec(bytes.size());
            std::memcpy(spec.data(), bytes.data(), bytes.size());
            operation_call<T> call = valid;
            call.spec = reinterpret_cast<const zripp_morph_spec *>(spec.data());
            const zripp_status status = run(call);
            EXPECT_EQ(status, zripp_err_spec) << where << name;
            EXPECT_TRUE(dst_untouched()) << where << name;
            statuses_by_kind["spec"].insert(status);
        }
    }
    // The size query's own faults join the table, so that every kind is compared with every other.
    int spec_size = 0, buffer_size = 0;
    // The operations take no mask extent, so this kind can only come from the size query.
    statuses_by_kind["mask"].insert(functions<T>::get_size(init_roi, {0, 3}, &spec_size, &buffer_size));
    // One-byte elements have no overflow case among the operations, so this entry supplies that
    // kind for them. For larger elements it also requires the query and the operations to agree on
    // the status.
    statuses_by_kind["overflow"].insert(functions<T>::get_size(init_roi, {46341, 46341}, &spec_size, &buffer_size));
    std::set<zripp_status> distinct;
    // A kind enters the map only together with a status, so `begin()` is always valid here.
    for (const auto &[kind, statuses] : statuses_by_kind) {
        EXPECT_EQ(statuses.size(), 1u) << kind << " faults report different statuses";
        EXPECT_LT(*statuses.begin(), 0) << kind;
        distinct.insert(*statuses.begin());
    }
    // The set merges equal statuses. The eight kinds are null, image, step, roi, border, overflow,
    // spec and mask; if two shared a status, only seven values would remain.
    EXPECT_EQ(distinct.size(), statuses_by_kind.size()) << "two kinds of fault share a status";
}

}  // namespace
