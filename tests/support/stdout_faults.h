#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "process.h"

// A stdout that cannot take a program's output, and the line the program
// must then write on stderr.
struct stdout_fault {
    std::string label;
    stdout_mode mode;
    std::string message;
};

// A full device and a closed stdout, each to be reported by `program` as
// "<program>: write error: <reason>" and exit status 1.
std::vector<stdout_fault> stdout_faults(const std::string &program);

// Names a parameterised case after its fault.
std::string stdout_fault_name(const testing::TestParamInfo<stdout_fault> &param_info);

void PrintTo(const stdout_fault &fault, std::ostream *os);
