#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "process.h"

// A stdout that cannot take a program's output, and how the program must end.
struct stdout_fault {
    std::string label;
    stdout_mode mode{};
    process_result expected{};
};

// A full device, a closed stdout, a pipe whose reader has gone and a file at
// its size limit: each is reported by `program` as "<program>: write error:
// <reason>" with status 1, except that a broken pipe with SIGPIPE at its
// default, or the limit with SIGXFSZ at its default, kills it silently. At
// the limit the file keeps the first file_size_limit bytes of `line`, the
// program's whole output.
std::vector<stdout_fault> stdout_faults(const std::string &program, const std::string &line);

void PrintTo(const stdout_fault &fault, std::ostream *os);
