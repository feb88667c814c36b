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
// its size limit, each with SIGPIPE or SIGXFSZ at its default and ignored:
// how `program`, whose whole output is `output`, must end under each is
// its row of tests/support/faults.tsv.
std::vector<stdout_fault> stdout_faults(const std::string &program, const std::string &output);

// The names faults.tsv gives the stdout faults.
std::vector<std::string> stdout_fault_names();

void PrintTo(const stdout_fault &fault, std::ostream *os);
