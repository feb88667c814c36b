// mutex_sum seen from outside: exact output bytes, stderr and exit status.

#include <gtest/gtest.h>

#include <sched.h>

#include <ostream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fault_table.h"
#include "process.h"
#include "stdout_faults.h"

namespace {

const process_result success = expected_result(fault_row_for("mutex_sum", "none"), mutex_sum_line);

// The first CPU this process may run on: CPU 0 need not be one of them.
std::string first_allowed_cpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                return std::to_string(cpu);
            }
        }
    }
    return "0";
}

// Repeated runs of one command line, each of which must print the exact line.
struct repeated_run {
    const char *label = "";
    std::vector<std::string> argv;
    int runs = 0;
};

void PrintTo(const repeated_run &r, std::ostream *os)
{
    *os << r.label;
}

class MutexSumRuns : public testing::TestWithParam<repeated_run> {};

TEST_P(MutexSumRuns, PrintTheExactLineEveryTime)
{
    for (int run = 0; run < GetParam().runs; ++run) {
        ASSERT_EQ(run_process(GetParam().argv), success) << "run " << run;
    }
}

// On one CPU the workers run one after another instead of side by side.
INSTANTIATE_TEST_SUITE_P(Interleavings, MutexSumRuns,
                         testing::Values(repeated_run{"free", {MUTEX_SUM_PATH}, 50},
                                         repeated_run{
                                             "one_cpu", {TASKSET_PATH, "-c", first_allowed_cpu(), MUTEX_SUM_PATH}, 10}),
                         testing::PrintToStringParamName());

TEST(MutexSum, IgnoresArgumentsAndEnvironment)
{
    EXPECT_EQ(run_process({MUTEX_SUM_PATH, "--help", "-x", "1"}, {"LC_ALL=de_DE.UTF-8", "HOME=/nonexistent"}), success);
}

class MutexSumWriteFault : public testing::TestWithParam<stdout_fault> {};

TEST_P(MutexSumWriteFault, EndsAsAFilterShould)
{
    EXPECT_EQ(run_process({MUTEX_SUM_PATH}, {}, GetParam().mode), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Stdout, MutexSumWriteFault, testing::ValuesIn(stdout_faults("mutex_sum", success.out)),
                         testing::PrintToStringParamName());

}  // namespace
