// SPDX-License-Identifier: BSD-3-Clause
// Option values as text: whole and real numbers in range, word lists and the nearest of a list of names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

std::string joined(const std::vector<std::string> &words, const char *separator);
bool contains(const std::vector<std::string> &words, const std::string &word);
// Throws a usage error naming `what` for text that is not a whole number from lowest to highest.
int whole_number(const std::string &text, const std::string &what, long lowest, long highest);
// Throws a usage error naming `what` for text that is not a finite number.
double real_number(const std::string &text, const std::string &what);
// The fewest single-character insertions, deletions and substitutions that turn a into b.
size_t edit_distance(const std::string &a, const std::string &b);

}  // namespace tool
