// Sizes outside the contract at the eight entry points: the call must write nothing and read no
// mask or image byte. dst, src and mask sit against guard pages, so a stray access faults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guarded_memory.hpp"
#include "public_api.hpp"
#include "random_inputs.hpp"

namespace hardening {
namespace {

constexpr double two_to_31 = 2147483648.0;
constexpr double nan_size = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_size = std::numeric_limits<double>::infinity();

struct hostile_value {
    const char *name;
    double value;
};

const hostile_value hostile_values[] = {
    {"NaN", nan_size},     {"+inf", inf_size},          {"-inf", -inf_size},   {"-1", -1.0},
    {"-0.5", -0.5},        {"2^31", two_to_31},         {"2^31+0.5", two_to_31 + 0.5},
    {"2^32", 2.0 * two_to_31}, {"1e300", 1e300},        {"-1e300", -1e300},    {"-2^31", -two_to_31},
};

constexpr int image_w = 8, image_h = 5, mask_w = 3, mask_h = 3;

// Calls the entry point with the given sizes on guarded buffers of a valid 8 x 5 image and a 3 x 3
// mask, dst pre-filled; true when dst still holds only the fill afterwards.
template <class T>
bool leaves_dst_untouched(morph_op op, const double (&image_size)[2], const double (&mask_size)[2], bool mask_on) {
    guarded_array<T> src(image_w * image_h);
    guarded_array<T> dst(image_w * image_h);
    guarded_array<uint8_t> mask(mask_w * mask_h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = T(i % 7);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = mask_on ? 1 : 0;
    const T fill = T(3);
    for (size_t i = 0; i < dst.size(); ++i) dst[i] = fill;
    entry_for<T>(op)(src.data(), image_size, mask.data(), mask_size, dst.data());
    for (size_t i = 0; i < dst.size(); ++i)
        if (dst[i] != fill) return false;
    return true;
}

template <class T>
void check_each_position_and_value() {
    const double valid[4] = {image_w, image_h, mask_w, mask_h};
    for (const morph_op op : both_ops)
        for (const bool mask_on : {true, false})
            for (int position = 0; position < 4; ++position)
                for (const hostile_value &hostile : hostile_values) {
                    double sizes[4] = {valid[0], valid[1], valid[2], valid[3]};
                    sizes[position] = hostile.value;
                    const double image_size[2] = {sizes[0], sizes[1]};
                    const double mask_size[2] = {sizes[2], sizes[3]};
                    EXPECT_TRUE(leaves_dst_untouched<T>(op, image_size, mask_size, mask_on))
                        << op_name(op) << "_" << public_api<T>::name << " size position " << position << " = "
                        << hostile.name << (mask_on ? ", mask on" : ", mask all zero");
                }
}

TEST(HostileSizes, EachSizePositionRejectsNonContractValues) {
    for_each_element_type([](auto tag) { check_each_position_and_value<decltype(tag)>(); });
}

// Each extent is valid, but the element count of the mask is not a 32-bit integer. The guarded
// mask holds 9 bytes, so reading it as the declared size faults.
template <class T>
void check_mask_count_overflow() {
    const double mask_sizes[][2] = {{65536, 65536}, {46341, 46341}, {two_to_31 - 1, 2}, {2, two_to_31 - 1},
                                    {two_to_31 - 1, two_to_31 - 1}};
    const double image_size[2] = {image_w, image_h};
    for (const morph_op op : both_ops)
        for (const bool mask_on : {true, false})
            for (const auto &mask_size : mask_sizes)
                EXPECT_TRUE(leaves_dst_untouched<T>(op, image_size, mask_size, mask_on))
                    << op_name(op) << "_" << public_api<T>::name << " mask " << mask_size[0] << " x " << mask_size[1];
}

TEST(HostileSizes, MaskElementCountOverflowingInt32IsRejected) {
    for_each_element_type([](auto tag) { check_mask_count_overflow<decltype(tag)>(); });
}

// One line of the image would not fit a 32-bit byte step (only reachable for elements wider than a
// byte); dst holds 40 elements against a guard page, so filling the declared image faults.
template <class T>
void check_line_step_overflow() {
    const double width = std::ceil(two_to_31 / sizeof(T));
    const double mask_size[2] = {mask_w, mask_h};
    for (const morph_op op : both_ops)
        for (const bool mask_on : {true, false})
            for (const double height : {1.0, 2.0}) {
                const double image_size[2] = {width, height};
                EXPECT_TRUE(leaves_dst_untouched<T>(op, image_size, mask_size, mask_on))
                    << op_name(op) << "_" << public_api<T>::name << " image " << width << " x " << height;
            }
}

TEST(HostileSizes, LineStepOverflowingInt32IsRejected) {
    check_line_step_overflow<int16_t>();
    check_line_step_overflow<uint16_t>();
    check_line_step_overflow<float>();
}

// Images of no elements are inside the contract, also with a huge other extent: the call runs and
// writes nothing. src and dst point at an inaccessible page, so any access at all faults.
template <class T>
void check_empty_images() {
    std::vector<std::vector<double>> image_sizes = {{0, 0}, {0, 5}, {5, 0}, {0.9, 7}, {7, 0.9}, {0, two_to_31 - 1}};
    if (sizeof(T) == 1) image_sizes.push_back({two_to_31 - 1, 0});
    const std::vector<uint8_t> full_mask(9, 1), zero_mask(9, 0);
    const double mask_size[2] = {3, 3};
    T *nowhere = reinterpret_cast<T *>(inaccessible_page());
    for (const morph_op op : both_ops)
        for (const auto *mask : {&full_mask, &zero_mask})
            for (const auto &image_size : image_sizes) {
                SCOPED_TRACE(std::string(op_name(op)) + "_" + public_api<T>::name);
                entry_for<T>(op)(nowhere, image_size.data(), mask->data(), mask_size, nowhere);
            }
}

TEST(HostileSizes, ImagesOfNoElementsTouchNeitherSourceNorDestination) {
    for_each_element_type([](auto tag) { check_empty_images<decltype(tag)>(); });
}

}  // namespace
}  // namespace hardening
