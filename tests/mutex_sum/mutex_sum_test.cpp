// mutex_sum seen from outside: exact output bytes, stderr and exit status.

#include <gtest/gtest.h>

#include <sched.h>

#include <string>

#include "process.h"
#include "stdout_faults.h"

namespace {

const std::string expected_line = "Final answer: 499999500000\n";

TEST(MutexSum, PrintsTheExactLineOnEveryRun)
{
    ASSERT_EQ(expected_line.size(), 27U);
    for (int run = 0; run < 50; ++run) {
        const process_result r = run_process({MUTEX_SUM_PATH});
        ASSERT_EQ(r.out, expected_line) << "run " << run;
        ASSERT_EQ(r.err, "") << "run " << run;
        ASSERT_EQ(r.status, 0) << "run " << run;
    }
}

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

// On one CPU the workers run one after another instead of side by side.
TEST(MutexSum, PrintsTheExactLineOnOneCpu)
{
    const std::string cpu = first_allowed_cpu();
    for (int run = 0; run < 10; ++run) {
        const process_result r = run_process({TASKSET_PATH, "-c", cpu, MUTEX_SUM_PATH});
        ASSERT_EQ(r.out, expected_line) << "run " << run;
        ASSERT_EQ(r.err, "") << "run " << run;
        ASSERT_EQ(r.status, 0) << "run " << run;
    }
}

TEST(MutexSum, IgnoresArgumentsAndEnvironment)
{
    const process_result r =
        run_process({MUTEX_SUM_PATH, "--help", "-x", "1"}, {"LC_ALL=de_DE.UTF-8", "HOME=/nonexistent"});
    EXPECT_EQ(r.out, expected_line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

class MutexSumWriteFault : public testing::TestWithParam<stdout_fault> {};

TEST_P(MutexSumWriteFault, ReportsTheErrorAndFails)
{
    const process_result r = run_process({MUTEX_SUM_PATH}, {}, GetParam().mode);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Stdout, MutexSumWriteFault, testing::ValuesIn(stdout_faults("mutex_sum")), stdout_fault_name);

}  // namespace
