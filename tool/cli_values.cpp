// SPDX-License-Identifier: BSD-3-Clause
// Parses and checks option values given as text, with messages that name the option and the range.
#include "cli_values.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tool_error.hpp"

namespace tool {

// Small helpers that the command line code uses to search and print word lists, turn option text
// into numbers and find the nearest name. The number parsers accept a text only if it is used up
// to its last character, and otherwise throw a usage error with the caller's wording.
std::string joined(const std::vector<std::string> &words, const char *separator) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

bool contains(const std::vector<std::string> &words, const std::string &word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

int whole_number(const std::string &text, const std::string &what, long lowest, long highest) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw usage_error("bad " + what + " '" + text + "': expected a whole number");
    if (value < lowest || value > highest)
        throw usage_error(what + " " + text + " is out of range: use " + std::to_string(lowest) + " to " +
                          std::to_string(highest));
    // The cast loses nothing as long as the caller's limits fit an int.
    return static_cast<int>(value);
}

double real_number(const std::string &text, const std::string &what) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The finite test refuses "inf" and "nan", and also "1e999", which overflows to infinity.
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw usage_error("bad " + what + " '" + text + "': expected a number such as 45 or -22.5");
    return value;
}

size_t edit_distance(const std::string &a, const std::string &b) {
    // One row of the distance table: after pass i, row[j] is the distance from a's first i
    // characters to b's first j.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saves the old value, which is the next column's diagonal, before it is overwritten.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace tool
