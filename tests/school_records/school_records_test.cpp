// school_records seen from outside: exact bytes, stderr and exit status, for
// the release program and for a build whose allocations fail one by one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fault_table.h"
#include "process.h"
#include "stdout_faults.h"

namespace {

const std::string summary(school_records_summary);
const process_result success = expected_result(fault_row_for("school_records", "none"), summary);

struct invocation {
    const char *label = "";
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

void PrintTo(const invocation &i, std::ostream *os)
{
    *os << i.label;
}

class SchoolRecords : public testing::TestWithParam<invocation> {};

TEST_P(SchoolRecords, PrintsTheExactSummary)
{
    std::vector<std::string> argv{SCHOOL_RECORDS_PATH};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(run_process(argv, GetParam().environment), success);
}

INSTANTIATE_TEST_SUITE_P(Runs, SchoolRecords,
                         testing::Values(invocation{"plain", {}, {}},
                                         invocation{"arguments", {"--help", "Maths", "-"}, {}},
                                         invocation{"environment", {}, {"LC_ALL=de_DE.UTF-8", "MALLOC_PERTURB_=165"}}),
                         testing::PrintToStringParamName());

class SchoolRecordsWriteFault : public testing::TestWithParam<stdout_fault> {};

TEST_P(SchoolRecordsWriteFault, EndsAsAFilterShould)
{
    EXPECT_EQ(run_process({SCHOOL_RECORDS_PATH}, {}, GetParam().mode), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Stdout, SchoolRecordsWriteFault, testing::ValuesIn(stdout_faults("school_records", summary)),
                         testing::PrintToStringParamName());

// Fails the first allocation after start-up, then the second, and so on, until
// a run gets through without reaching the failing one. Every run must either
// print the whole summary or report running out of memory, never crash or
// print a wrong summary.
TEST(SchoolRecordsOutOfMemory, FailsCleanlyAtEveryAllocation)
{
    const process_result out_of_memory = expected_result(fault_row_for("school_records", "allocation_fails"), summary);
    const std::string report = testing::TempDir() + "school_records_oom." + std::to_string(getpid());
    int reports_of_failure = 0;
    long n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the allocations never end";
        std::remove(report.c_str());
        const process_result r =
            run_process({SCHOOL_RECORDS_OOM_PATH}, {"OOM_FAIL_AT=" + std::to_string(n), "OOM_REPORT=" + report});
        if (r.status == 0) {
            EXPECT_EQ(r, success) << "allocation " << n;
        } else {
            ++reports_of_failure;
            EXPECT_EQ(r, out_of_memory) << "allocation " << n;
        }
        long calls = -1;
        std::ifstream(report) >> calls;
        ASSERT_GE(calls, 0) << "no report after allocation " << n;
        if (calls < n) {
            EXPECT_EQ(r.status, 0) << "a run without a failed allocation must succeed";
            break;
        }
    }
    std::remove(report.c_str());
    // Teacher, student, class and roster each fail one run.
    EXPECT_GE(reports_of_failure, 4);
    EXPECT_GE(n, 5);
}

// Every fault of school_records in the table is made here, so none stays
// untested.
TEST(SchoolRecordsFaultTable, NamesOnlyFaultsTheTestsMake)
{
    std::vector<std::string> known = stdout_fault_names();
    known.emplace_back("none");
    known.emplace_back("allocation_fails");
    EXPECT_EQ(unknown_hows("school_records", known), std::vector<std::string>{}) << "in tests/support/faults.tsv";
}

}  // namespace
