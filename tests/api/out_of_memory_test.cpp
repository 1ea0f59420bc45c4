// SPDX-License-Identifier: BSD-3-Clause
// Out of memory: a plan whose buffers a capped address space cannot hold is refused as such.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>

#include "api_support.hpp"

using namespace apitest;

#ifndef ZRM_TEST_SANITIZED
// Runs attempt in a child whose address space is capped at 64 MB more than it maps now; expects it
// to return 0.
template <class Attempt>
void expect_in_capped_child(Attempt attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(1);
        _exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "status " << WEXITSTATUS(status) - 10;
}

// Out of memory: the plan's buffers cannot be had.
TEST(ApiStatus, OutOfMemoryIsReported) {
    std::vector<uint8_t> cells(size_t(4000) * 2000, 1);
    const zrm_mask m{cells.data(), 4000, 2000};  // the engine's buffers: about 250 MB
    expect_in_capped_child([&] {
        zrm_plan *plan = nullptr;
        const zrm_options o = options();
        const zrm_status s = zrm_plan_create(&plan, ZRM_UINT8, 4000, 2000, &m, &o);
        // The text names the buffer that could not be had.
        const bool named = std::strstr(zrm_error_detail(), "bytes for") != nullptr;
        return s == ZRM_OUT_OF_MEMORY && plan == nullptr && named ? 0 : 10 + s;
    });
}

// A reconstruction whose work (about 7 bytes an element) the cap cannot hold writes nothing.
TEST(ApiStatus, ReconstructionOutOfMemoryWritesNothing) {
    const int64_t n = 4096;
    std::vector<uint8_t> marker(size_t(n * n), 0), mask(size_t(n * n), 9), dst(size_t(n * n), 77);
    expect_in_capped_child([&] {
        zrm_array a{marker.data(), ZRM_UINT8, 2, {n, n}, {n, 1}}, b{mask.data(), ZRM_UINT8, 2, {n, n}, {n, 1}};
        zrm_array c{dst.data(), ZRM_UINT8, 2, {n, n}, {n, 1}};
        const zrm_status s = zrm_reconstruct(ZRM_DILATE, &a, &b, &c, nullptr, nullptr);
        const bool untouched = std::count(dst.begin(), dst.end(), uint8_t(77)) == n * n;
        return s == ZRM_OUT_OF_MEMORY && untouched ? 0 : 10 + s;
    });
}

// A hole filling whose packed image and work (about 0.5 bytes an element: 130 MB here) the cap cannot
// hold writes nothing. The arrays are mapped but never touched, so they cost no memory.
TEST(ApiStatus, HoleFillingOutOfMemoryWritesNothing) {
    const int64_t n = 16384;
    const size_t bytes = size_t(n * n);
    void *src = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void *dst = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(src, MAP_FAILED);
    ASSERT_NE(dst, MAP_FAILED);
    uint8_t *out = static_cast<uint8_t *>(dst);
    const size_t marks[] = {0, bytes / 2, bytes - 1};
    for (size_t at : marks) out[at] = 77;
    expect_in_capped_child([&] {
        zrm_array a{src, ZRM_UINT8, 2, {n, n}, {n, 1}}, b{dst, ZRM_UINT8, 2, {n, n}, {n, 1}};
        const zrm_status s = zrm_binary_fill_holes(&a, &b, nullptr, nullptr);
        bool untouched = true;
        for (size_t at : marks) untouched = untouched && out[at] == 77;
        return s == ZRM_OUT_OF_MEMORY && untouched ? 0 : 10 + s;
    });
    munmap(src, bytes);
    munmap(dst, bytes);
}
#endif
