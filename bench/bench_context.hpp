// SPDX-License-Identifier: BSD-3-Clause
// The build's context that every benchmark program records in its output: compiler and OpenCV.
#pragma once

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <string>

inline void add_build_context() {
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#else
    benchmark::AddCustomContext("compiler", "g++ " __VERSION__);
#endif
    benchmark::AddCustomContext("opencv", CV_VERSION);
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
}
