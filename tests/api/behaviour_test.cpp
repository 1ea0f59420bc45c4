// SPDX-License-Identifier: BSD-3-Clause
// Statuses (each refusal leaves dst untouched), in place and overlapping views, composites
// against their compositions, saturating and wrapping differences, progress and cancel.
#include <gtest/gtest.h>

#include <cfloat>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "api_support.hpp"
#include "elements.hpp"

using namespace apitest;

namespace {

// box3 stands apart from square3 because the mask holds only a pointer to its cells, so the array
// has to live as long as the tests that use the mask.
const uint8_t box3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const zrm_mask square3{box3, 3, 3};

// One row of the table in RefusalsWriteNothing. The label does double duty: it selects the spoiled
// argument inside attempt and names the case when a check fails. A label that attempt doesn't know
// runs the valid call and returns ZRM_OK, so a misspelt row fails instead of passing unnoticed.
struct refusal {
    const char *what;
    zrm_status expected;
    const char *detail;  // what zrm_error_detail() names: the argument, and the figures that fail
};

}  // namespace

TEST(ApiStatus, RefusalsWriteNothing) {
    std::mt19937 rng(5);
    image<int16_t> src(9, 7), dst(9, 7, 3, int16_t(-5));
    fill_random(src, rng);
    // Copies the whole store and not just the pixels, so a write into the bytes between or around
    // the rows would show as well.
    const std::vector<int16_t> before = dst.store;
    const uint8_t tiny = 1;
    // Every attempt starts from new views, mask and options and spoils one thing in them, so no
    // case inherits the defect of the one before. A label that matches nothing leaves all of them
    // valid and reaches the plain zrm_morph at the end.
    auto attempt = [&](const std::string &what) -> zrm_status {
        zrm_image s = src.view(), d = dst.view();
        zrm_mask m = square3;
        zrm_options o = options();
        zrm_operation op = ZRM_GRADIENT;
        if (what == "null src") return zrm_morph(op, nullptr, &d, &m, &o);
        if (what == "null dst") return zrm_morph(op, &s, nullptr, &m, &o);
        if (what == "null mask") return zrm_morph(op, &s, &d, nullptr, &o);
        if (what == "null mask data") m.data = nullptr;
        if (what == "null src data") s.data = nullptr;
        // Both widths change together here, as in the next case and in the unknown type. With only
        // src changed, the call could also be refused for a mismatch between src and dst, and the
        // text under test would not be certain.
        if (what == "negative width") s.width = d.width = -1;
        if (what == "width beyond 32 bits") s.width = d.width = int64_t(1) << 31;
        if (what == "negative mask") m.height = -3;
        // A row of 9 int16 needs 18 bytes and this step gives 16, so each row would run into the
        // next.
        if (what == "short step") d.step = 8 * 2;
        if (what == "negative step") s.step = -18;
        // 19 bytes is long enough for the 18-byte row, so only the rule that a step is a whole
        // number of elements can refuse it.
        if (what == "odd step") s.step = 9 * 2 + 1;
        if (what == "misaligned data") d.data = static_cast<char *>(d.data) + 1;
        // Dividing by 4 and then doubling gives 2^62 - 2, an even number, so the step passes the
        // multiple-of-2 rule. Seven rows need six such steps, which is far beyond 64 bits, and
        // that leaves the address range as the one reason to refuse.
        if (what == "overflowing step") s.step = INT64_MAX / 4 * 2;
        if (what == "unknown type") s.type = d.type = zrm_type(ZRM_UINT64 + 1);
        // uint16 has the same size as int16, so step and alignment stay valid and only the type
        // itself differs.
        if (what == "type mismatch") d.type = ZRM_UINT16;
        if (what == "size mismatch") d.height = 6;
        if (what == "unknown operation") op = zrm_operation(7);
        if (what == "unknown border") o.border = zrm_border(6);
        if (what == "unknown arithmetic") o.arithmetic = zrm_arithmetic(2);
        if (what == "threads below auto") o.threads = -2;
        if (what == "anchor beyond 32 bits") o.explicit_anchor = 1, o.anchor_x = int64_t(1) << 40;
        if (what == "NaN constant") o.border = ZRM_BORDER_CONSTANT, o.border_value = NAN;
        // The mask claims 2^31 cells while tiny is a single byte. The refusal therefore has to
        // come from the extents alone, before any cell is read.
        if (what == "mask beyond 32 bits") m = zrm_mask{&tiny, int64_t(1) << 31, 1};
        // The engine's buffers for this mask pass 2^31 - 1 bytes; the mask is never read.
        if (what == "mask buffers too large") {
            zrm_plan *plan = nullptr;
            const zrm_mask huge{&tiny, 60000, 60000};
            return zrm_plan_create(&plan, ZRM_INT16, 60000, 60000, &huge, &o);
        }
        // Creating a plan takes extents but no pixels, so an image of 2^31 columns can be tried
        // without allocating one.
        if (what == "image width beyond 32 bits") {
            zrm_plan *plan = nullptr;
            o.border = ZRM_BORDER_REFLECT;
            return zrm_plan_create(&plan, ZRM_UINT8, int64_t(INT32_MAX) + 1, 1, &square3, &o);
        }
        if (what == "null plan") return zrm_plan_create(nullptr, ZRM_INT16, 9, 7, &m, &o);
        if (what == "run of a null plan") return zrm_plan_run(nullptr, op, &s, &d);
        // Both cases create a valid 9 x 7 plan first and then spoil the views given to the run. If
        // the creation itself fails, ZRM_OK is returned on purpose: the table expects a refusal,
        // so the case is reported as failed.
        if (what == "run on other extents" || what == "run with a short step") {
            zrm_plan *plan = nullptr;
            if (zrm_plan_create(&plan, ZRM_INT16, 9, 7, &m, &o) != ZRM_OK) return ZRM_OK;
            // Both views shrink to 8 columns, so they agree with each other and differ only from
            // the plan's 9.
            if (what == "run on other extents") d.width = s.width = 8;
            else d.step = 8 * 2;
            // The status is kept so that the plan can be destroyed before returning. The failure's
            // text is compared only after that, so the case also relies on the destroy leaving the
            // text in place.
            const zrm_status status = zrm_plan_run(plan, op, &s, &d);
            zrm_plan_destroy(plan);
            return status;
        }
        return zrm_morph(op, &s, &d, &m, &o);
    };
    const refusal cases[] = {
        {"null src", ZRM_INVALID_ARGUMENT, "src is null"},
        {"null dst", ZRM_INVALID_ARGUMENT, "dst is null"},
        {"null mask", ZRM_INVALID_ARGUMENT, "mask is null"},
        {"null mask data", ZRM_INVALID_ARGUMENT, "mask data is null for a 3 x 3 mask"},
        {"null src data", ZRM_INVALID_ARGUMENT, "src data is null for a 9 x 7 image"},
        {"negative width", ZRM_INVALID_ARGUMENT, "src width -1 is negative"},
        {"width beyond 32 bits", ZRM_INVALID_ARGUMENT, "src width 2147483648 is beyond 2^31 - 1"},
        {"negative mask", ZRM_INVALID_ARGUMENT, "mask height -3 is negative"},
        {"short step", ZRM_INVALID_ARGUMENT, "dst row step 16 is shorter than a row of 9 int16, 18 bytes"},
        {"negative step", ZRM_INVALID_ARGUMENT, "src row step -18 is negative"},
        {"odd step", ZRM_INVALID_ARGUMENT, "src row step 19 is not a multiple of the int16 size, 2 bytes"},
        {"misaligned data", ZRM_INVALID_ARGUMENT, "is not aligned to the int16 size, 2 bytes"},
        {"overflowing step", ZRM_INVALID_ARGUMENT, "src rows pass the end of the address space: 7 rows"},
        {"unknown type", ZRM_INVALID_ARGUMENT, "src type 11 is not a zrm_type value (1 to 10)"},
        {"type mismatch", ZRM_INVALID_ARGUMENT, "dst type 3 (uint16) differs from src's type 2 (int16)"},
        {"size mismatch", ZRM_INVALID_ARGUMENT, "dst extents 9 x 6 differ from src's 9 x 7"},
        {"unknown operation", ZRM_INVALID_ARGUMENT, "op 7 is not a zrm_operation value (0 to 6)"},
        {"unknown border", ZRM_INVALID_ARGUMENT, "options border 6 is not a zrm_border value (0 to 5)"},
        {"unknown arithmetic", ZRM_INVALID_ARGUMENT, "options arithmetic 2 is not a zrm_arithmetic value"},
        {"threads below auto", ZRM_INVALID_ARGUMENT, "options threads -2 is below ZRM_THREADS_AUTO (-1)"},
        {"anchor beyond 32 bits", ZRM_INVALID_ARGUMENT, "options anchor_x 1099511627776 is beyond 32 bits"},
        {"NaN constant", ZRM_INVALID_ARGUMENT, "options border_value NaN has no int16 value"},
        {"mask beyond 32 bits", ZRM_MASK_TOO_LARGE, "mask width 2147483648 is beyond 2^31 - 1"},
        {"mask buffers too large", ZRM_MASK_TOO_LARGE,
         "buffers for the erosion by a 60000 x 60000 mask on a 60000 x 60000 image pass 2^31 - 1 bytes"},
        {"image width beyond 32 bits", ZRM_INVALID_ARGUMENT, "width 2147483648 is beyond 2^31 - 1"},
        {"null plan", ZRM_INVALID_ARGUMENT, "plan is null"},
        {"run of a null plan", ZRM_INVALID_ARGUMENT, "plan is null"},
        {"run on other extents", ZRM_INVALID_ARGUMENT, "src extents 8 x 7 differ from the plan's 9 x 7"},
        {"run with a short step", ZRM_INVALID_ARGUMENT, "dst row step 16 is shorter than a row of 9 int16, 18 bytes"}};
    // The store is compared after every case and not once at the end, so the message names the
    // call that wrote.
    for (const refusal &c : cases) {
        expect_refusal(attempt(c.what), c.expected, c.detail);
        EXPECT_EQ(dst.store, before) << c.what << " wrote to dst";
    }
    // No branch matches "none", so this is the unspoiled call. Its success shows that the refusals
    // above came from the spoiled argument and not from the common setup, and the changed store
    // below shows that the comparison can detect a write.
    EXPECT_EQ(attempt("none"), ZRM_OK);
    EXPECT_STREQ(zrm_error_detail(), "");  // a success empties the text of the failure before it
    EXPECT_NE(dst.store, before);
}

// Each thread has its own failure text: a failure or a success on one thread leaves another's.
TEST(ApiStatus, DetailsOfThreadsDoNotMix) {
    // The two threads take turns through step: a fails, b makes its own failing and succeeding
    // calls, and then a reads its text. Only b's last call gets as far as writing dst, so sharing
    // the images is no race.
    image<uint8_t> src(5, 4), dst(5, 4);
    const zrm_image s = src.view(), d = dst.view();
    zrm_options bad = options();
    bad.threads = -7;
    std::mutex lock;
    std::condition_variable turn;
    int step = 0;  // 0: first thread's failure, 1: second thread's calls, 2: both check
    auto wait_for = [&](int k) {
        std::unique_lock<std::mutex> hold(lock);
        // The condition is tested under the lock before sleeping, so an advance() that came before
        // the wait is not lost. Comparing with >= lets a late waiter through as well.
        turn.wait(hold, [&] { return step >= k; });
    };
    auto advance = [&] {
        const std::lock_guard<std::mutex> hold(lock);
        ++step;
        turn.notify_all();
    };
    // Copies of the texts. The next call on the same thread replaces its text, so b has to take
    // second before the call that succeeds.
    std::string first, second, second_after_success;
    std::thread a([&] {
        // EXPECT and not ASSERT: a failing ASSERT would leave the lambda before advance(), and the
        // other thread would wait forever.
        EXPECT_EQ(zrm_morph(ZRM_DILATE, nullptr, &d, &square3, nullptr), ZRM_INVALID_ARGUMENT);
        advance();
        // The text is read only once b has had both a failure and a success, so either one leaking
        // into this thread would show in first.
        wait_for(2);
        first = zrm_error_detail();
    });
    std::thread b([&] {
        wait_for(1);
        EXPECT_STREQ(zrm_error_detail(), "");  // a thread that made no call has no text
        EXPECT_EQ(zrm_morph(ZRM_DILATE, &s, &d, &square3, &bad), ZRM_INVALID_ARGUMENT);
        second = zrm_error_detail();
        EXPECT_EQ(zrm_morph(ZRM_DILATE, &s, &d, &square3, nullptr), ZRM_OK);
        second_after_success = zrm_error_detail();
        advance();
    });
    // The joins come before the strings are compared, because the threads write them without
    // holding the lock.
    a.join();
    b.join();
    EXPECT_EQ(first, "src is null");
    EXPECT_EQ(second, "options threads -7 is below ZRM_THREADS_AUTO (-1)");
    EXPECT_EQ(second_after_success, "");
}

namespace {

// A progress callback whose own call of the library is refused.
int refused_call(int64_t, int64_t, void *) {
    // The inner call sets a failure text on the calling thread while the outer call is still
    // running. The callback then returns 0, which lets the outer call go on to its own success.
    EXPECT_EQ(zrm_morph(ZRM_DILATE, nullptr, nullptr, nullptr, nullptr), ZRM_INVALID_ARGUMENT);
    return 0;
}

}  // namespace

// A call that succeeds leaves no text, not even that of a call its progress callback made.
TEST(ApiStatus, SuccessAfterAFailedCallInTheCallback) {
    image<uint8_t> src(5, 4), dst(5, 4);
    zrm_options o = options();
    o.progress = refused_call;
    // The cast binds the temporary view to a const reference so that its address can be taken. The
    // temporary lives until the end of the full expression, which covers the call.
    ASSERT_EQ(zrm_morph(ZRM_OPEN, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &square3, &o), ZRM_OK);
    EXPECT_STREQ(zrm_error_detail(), "");
}

TEST(ApiStatus, ZeroExtentsAndTexts) {
    image<uint8_t> src(0, 4), dst(0, 4);
    const zrm_options o = options();
    zrm_image s = src.view(), d = dst.view();
    // Null data is accepted here because a 0 x 4 image has no pixel to read. The same null with a
    // 9 x 7 image is refused in the table above.
    s.data = d.data = nullptr;
    EXPECT_EQ(zrm_morph(ZRM_CLOSE, &s, &d, &square3, &o), ZRM_OK);
    image<uint8_t> a(4, 3), b(4, 3);
    // Width 0 means no cells, so null mask data is valid too. An erosion over no cells is the
    // minimum of nothing, which for uint8 is 255.
    const zrm_mask empty{nullptr, 0, 3};
    ASSERT_EQ(zrm_morph(ZRM_ERODE, &(const zrm_image &)a.view(), &(const zrm_image &)b.view(), &empty, &o), ZRM_OK);
    EXPECT_EQ(b.at(2, 1), 255);  // a mask that selects nothing gives the identity
    for (zrm_status st : {ZRM_OK, ZRM_INVALID_ARGUMENT, ZRM_MASK_TOO_LARGE, ZRM_OUT_OF_MEMORY, ZRM_CANCELLED})
        EXPECT_STRNE(zrm_status_message(st), "unknown status");
    // 99 is not one of the statuses listed above, so it has to get the fallback text and not read
    // past a table.
    EXPECT_STREQ(zrm_status_message(zrm_status(99)), "unknown status");
    EXPECT_EQ(std::string(zrm_version()), std::to_string(ZRM_VERSION_MAJOR) + "." + std::to_string(ZRM_VERSION_MINOR) +
                                              "." + std::to_string(ZRM_VERSION_PATCH));
}

namespace {

// Runs one operation into a separate image and returns its pixels as a plain vector, which
// as_image can turn back into an image. That round trip is how compositions chain one step into
// the next. The check is an EXPECT because ASSERT can't be used in a function that returns a
// value.
template <class E>
std::vector<E> run(zrm_operation op, const image<E> &src, const zrm_mask &m, const zrm_options &o) {
    image<E> copy = src, dst(src.w, src.h);
    EXPECT_EQ(zrm_morph(op, &(const zrm_image &)copy.view(), &(const zrm_image &)dst.view(), &m, &o), ZRM_OK);
    return dst.pixels();
}

// Expects pixels packed row by row without gaps: row y starts at y * w, so with w = 23 row 2 is
// the range from 46 up to but not including 69. The vector must hold at least w * h values.
template <class E>
image<E> as_image(const std::vector<E> &pixels, int64_t w, int64_t h) {
    image<E> out(w, h);
    for (int64_t y = 0; y < h; ++y) std::copy(pixels.begin() + y * w, pixels.begin() + (y + 1) * w, out.row(y));
    return out;
}

template <class E>
void check_composites(uint32_t seed) {
    std::mt19937 rng(seed);
    // The 3 x 5 pattern looks different after a half turn, so a composite that turned the mask in
    // the wrong pass would not match its composition. A symmetric mask would hide that.
    const uint8_t cross[15] = {0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1};
    const zrm_mask m{cross, 3, 5};
    for (zrm_border border : {ZRM_BORDER_IGNORE, ZRM_BORDER_CONSTANT, ZRM_BORDER_MIRROR, ZRM_BORDER_WRAP})
        for (zrm_arithmetic arithmetic : {ZRM_SATURATE, ZRM_WRAP}) {
            image<E> src(23, 150);
            fill_random(src, rng);
            zrm_options o = options(border);
            // Set for all four borders, though only the constant one takes its outside pixels from
            // it.
            o.border_value = 3;
            o.arithmetic = arithmetic;
            // The lambda is the single step that compositions are built from. It uses the same
            // mask, border and arithmetic as the composite, so a difference can only come from how
            // the composite joins its passes.
            expect_compositions(
                src.pixels(), arithmetic,
                [&](zrm_operation op, const std::vector<E> &f) { return run(op, as_image(f, 23, 150), m, o); },
                "border " + std::to_string(border));
        }
}

}  // namespace

// Every element type the library serves, from the engine's list.
TEST(ApiComposites, EqualTheirCompositions) {
    // The seed moves on with each type, so every type gets different pixels and the sequence stays
    // the same from run to run.
    uint32_t seed = 21;
    zrtest::for_each_in(zrengine::element_types{}, [&](auto e) {
        SCOPED_TRACE(zrtest::element_name<decltype(e)>());
        check_composites<decltype(e)>(seed++);
    });
}

namespace {

// Differences of an unsigned type's extremes: highest - 0 is the highest value either way, and
// 0 - highest saturates to 0 or wraps to 1.
template <class E>
void check_unsigned_extreme_differences() {
    // Three cells over the pixels 0, highest, 0. With the end pixels repeated outside, every
    // window holds at least one 0 and the highest value, so erosion gives 0 everywhere and
    // dilation gives the highest everywhere.
    const uint8_t row3[3] = {1, 1, 1};
    const zrm_mask m{row3, 3, 1};
    image<E> src(3, 1);
    src.at(0, 0) = 0;
    src.at(1, 0) = std::numeric_limits<E>::max();
    src.at(2, 0) = 0;
    // The gradient at 0 is highest - 0; the white top-hat at the middle pixel is highest minus an
    // opening of 0 there; the black top-hat at 0 is a closing of highest there minus 0.
    const std::pair<zrm_operation, int64_t> cases[] = {{ZRM_GRADIENT, 0}, {ZRM_TOPHAT, 1}, {ZRM_BLACKHAT, 0}};
    for (const auto &[op, x] : cases)
        for (zrm_arithmetic arithmetic : {ZRM_SATURATE, ZRM_WRAP}) {
            zrm_options o = options(ZRM_BORDER_NEAREST);
            o.arithmetic = arithmetic;
            EXPECT_EQ(run(op, src, m, o)[size_t(x)], std::numeric_limits<E>::max())
                << zrtest::element_name<E>() << ", op " << op << ", arithmetic " << arithmetic;
        }
    // An opening under a constant border above every pixel: 0 - highest at the middle pixel.
    zrm_options o = options(ZRM_BORDER_CONSTANT);
    // 1e300 is beyond every integer type, so the border reads as the type's highest value. This is
    // the one way here to get an opening larger than the pixel it is subtracted from.
    o.border_value = 1e300;
    image<E> zeros(3, 1);
    for (int64_t x = 0; x < 3; ++x) zeros.at(x, 0) = 0;
    const uint8_t wide[5] = {1, 1, 1, 1, 1};
    // The mask has to be five wide. At the middle pixel it reaches one column past both ends, so
    // the erosion still finds a 0, but the dilation after it meets the border and gives the
    // highest value. Three cells would stay inside the image and give 0.
    const zrm_mask five{wide, 5, 1};
    for (zrm_arithmetic arithmetic : {ZRM_SATURATE, ZRM_WRAP}) {
        o.arithmetic = arithmetic;
        // For uint8 the difference is 0 - 255 = -255, which saturates to 0 and wraps to -255 + 256
        // = 1.
        EXPECT_EQ(run(ZRM_TOPHAT, zeros, five, o)[1], arithmetic == ZRM_SATURATE ? E(0) : E(1))
            << zrtest::element_name<E>() << ", arithmetic " << arithmetic;
    }
}

// Differences of a signed type's extremes: they saturate to the highest value (as OpenCV) or
// wrap to -1; for int64 the difference passes 64 bits too.
template <class E>
void check_extreme_differences() {
    const uint8_t row3[3] = {1, 1, 1};
    const zrm_mask m{row3, 3, 1};
    // With two pixels and three cells, both windows hold the lowest and the highest value.
    image<E> src(2, 1);
    src.at(0, 0) = std::numeric_limits<E>::lowest();
    src.at(1, 0) = std::numeric_limits<E>::max();
    // The pixel where each composite takes highest - lowest.
    const std::pair<zrm_operation, int64_t> cases[] = {{ZRM_GRADIENT, 0}, {ZRM_TOPHAT, 1}, {ZRM_BLACKHAT, 0}};
    for (const auto &[op, x] : cases)
        for (zrm_arithmetic arithmetic : {ZRM_SATURATE, ZRM_WRAP}) {
            zrm_options o = options();
            o.arithmetic = arithmetic;
            // For int8 the difference is 127 - (-128) = 255, which saturates to 127 and wraps to
            // 255 - 256 = -1. The casts to int64_t make a failing int8 print as a number and not
            // as a character.
            EXPECT_EQ(int64_t(run(op, src, m, o)[size_t(x)]),
                      arithmetic == ZRM_SATURATE ? int64_t(std::numeric_limits<E>::max()) : int64_t(-1))
                << sizeof(E) << "-byte integer, op " << op << ", arithmetic " << arithmetic;
        }
}

}  // namespace

TEST(ApiComposites, SaturateOrWrapAtExtremes) {
    check_extreme_differences<int8_t>();
    check_extreme_differences<int16_t>();
    check_extreme_differences<int32_t>();
    check_extreme_differences<int64_t>();
    check_unsigned_extreme_differences<uint8_t>();
    check_unsigned_extreme_differences<uint16_t>();
    check_unsigned_extreme_differences<uint32_t>();
    check_unsigned_extreme_differences<uint64_t>();
    const uint8_t row3[3] = {1, 1, 1};
    const zrm_mask m{row3, 3, 1};
    // The same extremes once more with the arithmetic that options() sets by itself: 65535 - 0
    // fits the type, so nothing is clipped.
    image<uint16_t> u(2, 1);
    u.at(0, 0) = 0;
    u.at(1, 0) = 65535;
    zrm_options o = options();
    EXPECT_EQ(run(ZRM_GRADIENT, u, m, o)[0], 65535);
    image<float> f(2, 1);
    f.at(0, 0) = -FLT_MAX;
    f.at(1, 0) = FLT_MAX;
    EXPECT_EQ(run(ZRM_GRADIENT, f, m, o)[0], INFINITY);  // IEEE: the difference overflows
}

namespace {

// The value a constant border of `value` reads as E: a one-cell mask placed far outside makes
// every output read the border alone, for erosion and dilation alike.
template <class E>
void check_border_conversions(std::initializer_list<std::pair<double, E>> cases) {
    const uint8_t one = 1;
    const zrm_mask point{&one, 1, 1};
    zrm_options o = options(ZRM_BORDER_CONSTANT);
    o.explicit_anchor = 1;
    // The one cell lies ten columns from the pixel it serves. In a 3-column image that is outside
    // to the left as well as to the right, so it doesn't matter whether an operation turns the
    // mask. The pixels of src therefore have no influence and are left unset.
    o.anchor_x = -10;
    image<E> src(3, 2);
    for (const auto &[value, want] : cases)
        for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE}) {
            o.border_value = value;
            image<E> dst(3, 2);
            ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &point, &o), ZRM_OK);
            // The unary plus promotes 8-bit values to int, so a failure prints numbers and not
            // characters.
            EXPECT_EQ(+dst.at(1, 1), +want) << zrtest::element_name<E>() << ", border value " << value << ", op " << op;
        }
    o.border_value = NAN;
    image<E> dst(3, 2);
    EXPECT_EQ(zrm_morph(ZRM_DILATE, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &point, &o),
              ZRM_INVALID_ARGUMENT);
}

}  // namespace

// Integers round to nearest, halves away from zero, and saturate to the type's range; NaN is refused.
TEST(ApiBorder, ConstantValuesRoundAndSaturate) {
    // Rounding comes first and the range second: -128.5 rounds to -129 and is then clipped to
    // -128, while 126.5 rounds to 127, which fits. 0.49 stays below the half and gives 0.
    check_border_conversions<int8_t>({{-128.5, -128}, {-127.5, -128}, {127.5, 127}, {126.5, 127}, {-0.5, -1},
                                      {0.49, 0}, {-3.7, -4}, {1e300, 127}, {-1e300, -128}, {INFINITY, 127},
                                      {-INFINITY, -128}});
    // -0.5 rounds away from zero to -1, which an unsigned type clips to 0.
    check_border_conversions<uint8_t>({{-0.5, 0}, {254.5, 255}, {255.49, 255}, {1e300, 255}});
    check_border_conversions<int16_t>({{-32768.5, -32768}, {32766.5, 32767}, {-1e300, -32768}});
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and must come through
    // exactly. Anything from 2^63 up is clipped.
    check_border_conversions<int64_t>({{9223372036854774784.0, 9223372036854774784}, {1e300, INT64_MAX},
                                       {-1e300, INT64_MIN}});
    // The pair 4294967294.5 and 4294967294.49 lies on either side of a half at the top of the
    // range, which a conversion through float could not tell apart.
    check_border_conversions<uint32_t>({{-0.5, 0}, {-1e300, 0}, {0.5, 1}, {4294967294.5, 4294967295u},
                                        {4294967294.49, 4294967294u}, {4294967296.0, 4294967295u},
                                        {INFINITY, 4294967295u}, {-INFINITY, 0}});
    // The largest double below 2^64 is exact; 2^64 itself, the highest value as a double, saturates.
    check_border_conversions<uint64_t>({{-0.5, 0}, {-1e300, 0}, {2.5, 3}, {18446744073709549568.0, 18446744073709549568u},
                                        {18446744073709551616.0, UINT64_MAX}, {1e300, UINT64_MAX},
                                        {9223372036854775808.0, 9223372036854775808u}, {INFINITY, UINT64_MAX}});
    // NaN again, now with an ordinary mask that covers image pixels, to check the text and the
    // type it names.
    image<int8_t> src(3, 2), dst(3, 2);
    zrm_options o = options(ZRM_BORDER_CONSTANT);
    o.border_value = NAN;
    ASSERT_EQ(zrm_morph(ZRM_DILATE, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &square3, &o),
              ZRM_INVALID_ARGUMENT);
    EXPECT_STREQ(zrm_error_detail(), "options border_value NaN has no int8 value");
}

// Same view and overlapping views give the result of separate arrays.
TEST(ApiInPlace, EqualsOutOfPlace) {
    std::mt19937 rng(31);
    for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE, ZRM_OPEN, ZRM_GRADIENT, ZRM_TOPHAT, ZRM_BLACKHAT})
        for (zrm_border border : {ZRM_BORDER_IGNORE, ZRM_BORDER_REFLECT}) {
            const zrm_options o = options(border, 4);
            image<uint16_t> src(40, 130);
            fill_random(src, rng);
            // Computed by run with separate arrays before anything is overwritten; both in-place
            // results below are held against it.
            const std::vector<uint16_t> expected = run(op, src, square3, o);
            image<uint16_t> same = src;
            zrm_image v = same.view();
            ASSERT_EQ(zrm_morph(op, &v, &v, &square3, &o), ZRM_OK);
            EXPECT_TRUE(same_bits(same.pixels(), expected)) << "same view, op " << op;
            // dst one row and one column further on in the same buffer.
            image<uint16_t> shared(41, 131);
            for (int64_t y = 0; y < 130; ++y) std::copy(src.row(y), src.row(y) + 40, shared.row(y));
            // Both views keep the row step of the 41-column buffer and are narrowed to 40 x 130,
            // so each leaves one column and one row for the shift.
            zrm_image s = shared.view(), d = shared.view();
            s.width = d.width = 40;
            s.height = d.height = 130;
            // Pixel (x, y) of dst now lies on pixel (x + 1, y + 1) of src. Writing a row in plain
            // top-down order would destroy the source row below it before the 3 x 3 mask had read
            // it.
            d.data = shared.row(1) + 1;
            ASSERT_EQ(zrm_morph(op, &s, &d, &square3, &o), ZRM_OK);
            std::vector<uint16_t> got;
            // Collects dst from where it lies in the shared buffer: rows 1 to 130, columns 1 to
            // 40.
            for (int64_t y = 1; y <= 130; ++y) got.insert(got.end(), shared.row(y) + 1, shared.row(y) + 41);
            EXPECT_TRUE(same_bits(got, expected)) << "overlapping views, op " << op;
        }
}

TEST(ApiProgress, ReportsRowsAndCancels) {
    image<uint8_t> src(50, 1000), dst(50, 1000, 3, 9);
    std::mt19937 rng(41);
    fill_random(src, rng);
    for (int threads : {1, 3}) {
        progress_log log;
        zrm_options o = options(ZRM_BORDER_IGNORE, threads);
        o.progress = record;
        o.progress_user = &log;
        ASSERT_EQ(zrm_morph(ZRM_OPEN, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &square3, &o), ZRM_OK);
        // An opening is two passes over 1000 rows, and progress counts the rows of both, hence
        // 2000.
        EXPECT_EQ(log.total, 2000);
        ASSERT_FALSE(log.done.empty());
        EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));
        EXPECT_EQ(log.done.back(), 2000);  // with threads too, whichever thread wrote the last band
        // Ten reports over 2000 rows mean bands of 200 rows on average at most. The count is
        // tested with one thread only, since with more threads the bands of the others need not be
        // reported.
        if (threads == 1) {
            EXPECT_GE(log.done.size(), 10u);  // bands of a bounded height
        }
    }
    // Two images made alike: one takes the cancelled call and the other stays as the reference for
    // bytes that were not written.
    image<uint8_t> untouched(50, 1000, 3, 9), partial(50, 1000, 3, 9);
    progress_log log;
    log.stop_at = 1;
    // One thread takes the bands in order, so stopping at the first report gives a definite row
    // count for the text and leaves the last row unwritten.
    zrm_options o = options(ZRM_BORDER_IGNORE, 1);
    o.progress = record;
    o.progress_user = &log;
    EXPECT_EQ(zrm_morph(ZRM_DILATE, &(const zrm_image &)src.view(), &(const zrm_image &)partial.view(), &square3, &o),
              ZRM_CANCELLED);
    EXPECT_STREQ(zrm_error_detail(), "the progress callback stopped the call after 64 of 1000 rows");
    EXPECT_EQ(log.done.size(), 1u);
    EXPECT_NE(partial.store, untouched.store);          // the first band is written
    EXPECT_EQ(partial.at(10, 999), untouched.at(10, 999));  // the last is not
    // Cancelled with threads in a composite: the threads waiting for the first pass end too. The
    // caller hears of its first band, or, when the other threads took every band, only of the end
    // (nothing is left to stop then).
    progress_log threaded;
    // A new log, because the first one already holds its report and the count below has to start
    // from none.
    threaded.stop_at = 1;
    o.threads = 4;
    o.progress_user = &threaded;
    // partial is used again with whatever the cancelled call left in it; only the status and the
    // reports are checked from here on.
    const zrm_status s = zrm_morph(ZRM_CLOSE, &(const zrm_image &)src.view(), &(const zrm_image &)partial.view(), &square3, &o);
    ASSERT_TRUE(s == ZRM_CANCELLED || s == ZRM_OK) << s;
    ASSERT_EQ(threaded.done.size(), 1u);
    if (s == ZRM_OK) {
        EXPECT_EQ(threaded.done.back(), 2000);
    }
}
