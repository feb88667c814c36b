#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "process.h"

// A stdout that cannot take a program's output, and how the program must end.
struct stdout_fault {
    std::string label;
    stdout_mode mode;
    process_result expected;
};

// A full device, a closed stdout and a pipe whose reader has gone: each is
// reported by `program` as "<program>: write error: <reason>" with status 1,
// except that a broken pipe with SIGPIPE at its default kills it silently,
// as it does every filter.
std::vector<stdout_fault> stdout_faults(const std::string &program);

void PrintTo(const stdout_fault &fault, std::ostream *os);
