// What the expected files must hold whatever the wording, checked where the
// build reads them, so that an editor's added or lost newline stops the
// build with the file's name.

#include "expected_output.h"

// Twelve digits: the total needs more than 32 bits.
static_assert(mutex_sum_line.size() == 27 && mutex_sum_line.ends_with(" 499999500000\n"),
              "tests/support/expected/mutex_sum: the line ends in the 12-digit total and one newline");
static_assert(school_records_summary.size() == 32 && !school_records_summary.ends_with('\n'),
              "tests/support/expected/school_records: the 32-byte summary, with no newline after it");
