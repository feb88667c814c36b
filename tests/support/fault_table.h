#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process.h"

// One row of tests/support/faults.tsv, the one list of how each program ends
// under each fault; that file's header says what each field holds.
struct fault_row {
    std::string program;
    std::string fault;
    std::vector<std::string> hows;
    std::string out;      // all, none, lost or part
    std::string message;  // empty for none; may end in <reason>
    int status = 0;
};

// The rows of `program`, in the file's order. A malformed file stops the
// test program, naming the line.
std::vector<fault_row> fault_rows(std::string_view program);

// The row of `program` that lists `how`; stops the test program when none does.
fault_row fault_row_for(std::string_view program, std::string_view how);

// How a run under `row`'s fault must end: `output` is the program's whole
// output, `err` the errno value whose text stands for <reason>.
process_result expected_result(const fault_row &row, std::string_view output, int err = 0);

// Every name in `program`'s `how` fields that is not in `known`, the names
// a test program makes: a row that no test makes stays untested.
std::vector<std::string> unknown_hows(std::string_view program, const std::vector<std::string> &known);
