// SPDX-License-Identifier: BSD-3-Clause
// The progress line on stderr, fed by the library's progress callback, and a small JSON writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Shows "zrmorphop: LABEL: rows D of T (P%)" on stderr, rewritten in place, once the work has run
// longer than `after` seconds and at most ten times a second, and the last report (all done) always;
// finish() ends the line. For a volume
// the library counts elements, shown as planes of `per_unit` elements each ("planes D of T").
class progress_line {
public:
    progress_line(std::string label, bool enabled, double after, std::string unit = "rows", int64_t per_unit = 1);
    ~progress_line() { finish(); }
    // The library's zrm_progress_fn; user is the progress_line.
    static int report(int64_t rows_done, int64_t rows_total, void *user);
    void finish();
    // For work whose reports may stop short of their whole count (a reconstruction reports its scans,
    // then its propagation only now and then): a line once shown shows the last total as done, then ends.
    void complete();

private:
    void show(int64_t done, int64_t total);
    std::string label_, unit_;
    int64_t per_unit_;
    bool enabled_, shown_ = false;
    int64_t last_total_ = 0, shown_done_ = -1, shown_total_ = -1;
    double after_;
    std::chrono::steady_clock::time_point start_, last_;
};

// One JSON object built field by field, in order.
class json_object {
public:
    json_object &add(const std::string &key, const std::string &value);
    json_object &add(const std::string &key, const char *value) { return add(key, std::string(value)); }
    json_object &add(const std::string &key, double value);
    json_object &add(const std::string &key, int64_t value);
    json_object &add(const std::string &key, int value) { return add(key, int64_t(value)); }
    json_object &add(const std::string &key, const json_object &value);
    std::string text() const { return "{" + body_ + "}"; }

private:
    json_object &raw(const std::string &key, const std::string &value);
    std::string body_;
};

}  // namespace tool
