// mutex_sum seen from outside: exact output bytes, stderr and exit status.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "process.h"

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

// On one CPU the workers run one after another instead of side by side.
TEST(MutexSum, PrintsTheExactLineOnOneCpu)
{
    for (int run = 0; run < 10; ++run) {
        const process_result r = run_process({TASKSET_PATH, "-c", "0", MUTEX_SUM_PATH});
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

struct write_fault {
    const char *name;
    stdout_mode mode;
    const char *message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const write_fault &fault, std::ostream *os)
{
    *os << fault.name;
}

class MutexSumWriteFault : public testing::TestWithParam<write_fault> {};

TEST_P(MutexSumWriteFault, ReportsTheErrorAndFails)
{
    const process_result r = run_process({MUTEX_SUM_PATH}, {}, GetParam().mode);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, MutexSumWriteFault,
    testing::Values(write_fault{"full_device", stdout_mode::dev_full,
                                "mutex_sum: write error: No space left on device\n"},
                    write_fault{"closed", stdout_mode::closed, "mutex_sum: write error: Bad file descriptor\n"}),
    [](const testing::TestParamInfo<write_fault> &param_info) { return std::string(param_info.param.name); });

}  // namespace
