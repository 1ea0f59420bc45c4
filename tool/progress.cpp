// SPDX-License-Identifier: BSD-3-Clause
// The progress line and the JSON writer.
#include "progress.hpp"

#include <cmath>
#include <cstdio>

namespace tool {

// Thins a stream of progress reports into one stderr line rewritten in place, and assembles JSON
// objects as text. The static report() reaches its instance through the user pointer, drops early,
// repeated or too frequent reports and hands the rest to show(), which records the counts on
// screen. complete() and finish() consult that record, so they print nothing when no line was
// shown. The JSON fields pass through raw() onto one body string, in the order they are added.
progress_line::progress_line(std::string label, bool enabled, double after, std::string unit, int64_t per_unit)
    : label_(std::move(label)), unit_(std::move(unit)), per_unit_(per_unit > 0 ? per_unit : 1), enabled_(enabled), after_(after), start_(std::chrono::steady_clock::now()), last_(start_) {}

int progress_line::report(int64_t rows_done, int64_t rows_total, void *user) {
    auto *self = static_cast<progress_line *>(user);
    if (!self->enabled_) return 0;
    // Stored before the filters below, so that complete() knows the total even when this report is
    // not drawn.
    self->last_total_ = rows_total;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - self->start_).count();
    // A count already on the line is not shown again (a reconstruction's propagation repeats its whole count).
    if (self->shown_ && rows_done == self->shown_done_ && rows_total == self->shown_total_) return 0;
    // The last report always shows, so that a line once shown ends at the whole count.
    const bool last = rows_done >= rows_total;
    // The last report skips the 100 ms spacing but not the initial delay: work that ends before
    // after_ seconds prints nothing.
    if (elapsed < self->after_ || (self->shown_ && !last && now - self->last_ < std::chrono::milliseconds(100))) return 0;
    self->last_ = now;
    self->show(rows_done, rows_total);
    return 0;
}

void progress_line::show(int64_t done, int64_t total) {
    shown_ = true;
    shown_done_ = done, shown_total_ = total;
    // Integer division rounds down, so 2 of 3 shows 66%; a total of 0 counts as finished.
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
    std::fprintf(stderr, "\rzrmorphop: %s: %s %lld of %lld (%d%%)", label_.c_str(), unit_.c_str(),
                 static_cast<long long>(done / per_unit_), static_cast<long long>(total / per_unit_), percent);
    std::fflush(stderr);
}

void progress_line::complete() {
    if (shown_ && (shown_done_ != last_total_ || shown_total_ != last_total_)) show(last_total_, last_total_);
    finish();
}

void progress_line::finish() {
    if (shown_) std::fputc('\n', stderr);
    // Makes a second call harmless, such as the destructor's after complete().
    shown_ = false;
}

namespace {

std::string quoted(const std::string &text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and get escaped
    // as control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

}  // namespace

json_object &json_object::raw(const std::string &key, const std::string &value) {
    // The key is quoted here but the value goes in verbatim, so it must already be valid JSON.
    body_ += (body_.empty() ? "" : ", ") + quoted(key) + ": " + value;
    return *this;
}

json_object &json_object::add(const std::string &key, const std::string &value) { return raw(key, quoted(value)); }

json_object &json_object::add(const std::string &key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    // JSON has no notation for NaN or infinity.
    return raw(key, std::isfinite(value) ? text : "null");
}

json_object &json_object::add(const std::string &key, int64_t value) { return raw(key, std::to_string(value)); }

json_object &json_object::add(const std::string &key, const json_object &value) { return raw(key, value.text()); }

}  // namespace tool
