#pragma once

#include <string_view>

// The programs' exact output, defined once for every test.
inline constexpr std::string_view mutex_sum_line = "Final answer: 499999500000\n";
inline constexpr std::string_view school_records_summary = "Class Name: Chinese, Students: 1";

// Twelve digits: the total needs more than 32 bits. No newline after the summary.
static_assert(mutex_sum_line.size() == 27);
static_assert(school_records_summary.size() == 32);
