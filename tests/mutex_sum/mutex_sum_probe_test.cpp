// mutex_sum under the LD_PRELOAD probe: what the program asks of the thread
// and mutex functions, and how it copes when they fail.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fault_table.h"
#include "process.h"
#include "stdout_faults.h"

namespace {

const process_result success = expected_result(fault_row_for("mutex_sum", "none"), mutex_sum_line);
constexpr uid_t nobody = 65534;

using report = std::map<std::string, std::string>;

class MutexSumProbe : public testing::Test {
  protected:
    // Runs mutex_sum under the probe with `settings` and reads its report.
    // `launcher` (a command that execs its last argument) goes first.
    process_result run(const std::vector<std::string> &settings, std::vector<std::string> launcher = {},
                       const std::string &program = MUTEX_SUM_PATH, const std::string &probe = MUTEX_SUM_PROBE_PATH)
    {
        std::vector<std::string> env = settings;
        // LD_PRELOAD splits at spaces, so a path with a space cannot go in
        // whole: the probe is named alone and found on the library path.
        const std::size_t slash = probe.rfind('/');
        env.push_back("LD_PRELOAD=" + probe.substr(slash + 1));
        env.push_back("LD_LIBRARY_PATH=" + probe.substr(0, slash));
        env.push_back("PROBE_REPORT=" + report_path);
        std::remove(report_path.c_str());
        launcher.push_back(program);
        process_result result = run_process(launcher, env);
        seen.clear();
        std::ifstream in(report_path);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            seen[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return result;
    }

    void TearDown() override { std::remove(report_path.c_str()); }

    // Checks every entry of `expected` against the report.
    void expect_seen(const report &expected)
    {
        for (const auto &[key, value] : expected) {
            EXPECT_EQ(seen[key], value) << key;
        }
    }

    std::string report_path = testing::TempDir() + "mutex_sum_probe." + std::to_string(getpid());
    report seen;
};

TEST_F(MutexSumProbe, TakesTheOneMutexOncePerAddition)
{
    ASSERT_EQ(run({}), success);
    expect_seen({{"mutex_init", "1"},
                 {"mutex_init_default_attr", "1"},
                 {"lock", "1000000"},
                 {"unlock", "1000000"},
                 {"other_mutex", "0"},
                 {"mutex_destroy", "1"},
                 {"mutex_destroy_same", "1"},
                 // All additions are made by the four workers.
                 {"main_thread_locks", "0"},
                 {"locking_threads", "4"}});
}

TEST_F(MutexSumProbe, StartsFourWorkersOnOneIndexTableAndJoinsThemInOrder)
{
    ASSERT_EQ(run({}), success);
    expect_seen({{"create", "4"},
                 {"create_default_attr", "4"},
                 {"started", "4"},
                 {"create_values", "0 1 2 3"},
                 // Entry k of one table of 32-bit integers: k entries past entry 0.
                 {"create_arg_offsets", "0 1 2 3"},
                 {"join_order", "0 1 2 3"}});
}

// The mutex outlives every use of it, and the line is written only once the
// workers are joined.
TEST_F(MutexSumProbe, WritesAfterTheJoinsAndDestroysTheMutexLast)
{
    ASSERT_EQ(run({}), success);
    expect_seen({{"main_events", "init create join write destroy"}});
}

// Each worker reads its index once, at its start: changing the entry after
// the worker's first lock must not change what it adds.
TEST_F(MutexSumProbe, ReadsEachIndexOnce)
{
    EXPECT_EQ(run({"PROBE_OVERWRITE_INDEX=-1"}), success);
    expect_seen({{"lock", "1000000"}, {"locking_threads", "4"}});
}

// A fault the probe makes with `setting`, and how the program must then end:
// its row of tests/support/faults.tsv.
struct probe_fault {
    std::string label;
    std::string setting;
    process_result expected;
};

void PrintTo(const probe_fault &fault, std::ostream *os)
{
    *os << fault.label;
}

// The faults' names in the table, each with the errno value the probe makes
// the call fail with and the settings that make it: a worker that cannot
// start (each of the four), a mutex that cannot be set up, and a failed join
// of the first and of the last worker.
struct probe_setup {
    const char *name = nullptr;
    int err = 0;
    std::vector<std::string> settings;
};

const probe_setup probe_setups[] = {
    {"create_fails",
     EAGAIN,
     {"PROBE_FAIL_CREATE=0", "PROBE_FAIL_CREATE=1", "PROBE_FAIL_CREATE=2", "PROBE_FAIL_CREATE=3"}},
    {"mutex_init_fails", ENOMEM, {"PROBE_FAIL_MUTEX_INIT=1"}},
    {"join_fails", EDEADLK, {"PROBE_FAIL_JOIN=0", "PROBE_FAIL_JOIN=3"}},
};

std::vector<probe_fault> probe_faults()
{
    std::vector<probe_fault> faults;
    for (const probe_setup &setup : probe_setups) {
        const process_result expected =
            expected_result(fault_row_for("mutex_sum", setup.name), mutex_sum_line, setup.err);
        for (const std::string &setting : setup.settings) {
            // Several settings of one fault are told apart by the worker's number.
            std::string label = setup.name;
            if (setup.settings.size() > 1) {
                label += '_';
                label += setting.back();
            }
            faults.push_back({label, setting, expected});
        }
    }
    return faults;
}

class MutexSumFault : public MutexSumProbe, public testing::WithParamInterface<probe_fault> {};

TEST_P(MutexSumFault, EndsAsTheFaultTableSays)
{
    EXPECT_EQ(run({GetParam().setting}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Probe, MutexSumFault, testing::ValuesIn(probe_faults()), testing::PrintToStringParamName());

// Every fault of mutex_sum in the table is made by this program or by
// mutex_sum_test (a plain run and the stdout faults), so none stays untested.
TEST(MutexSumFaultTable, NamesOnlyFaultsTheTestsMake)
{
    std::vector<std::string> known = stdout_fault_names();
    known.emplace_back("none");
    for (const probe_setup &setup : probe_setups) {
        known.emplace_back(setup.name);
    }
    EXPECT_EQ(unknown_hows("mutex_sum", known), std::vector<std::string>{}) << "in tests/support/faults.tsv";
}

// A worker that cannot start has its slice added by main, which takes the
// mutex for each addition as the worker would have, and the others are
// joined in order.
class MutexSumCreateFault : public MutexSumProbe, public testing::WithParamInterface<int> {};

TEST_P(MutexSumCreateFault, AddsTheSliceInMain)
{
    const int k = GetParam();
    ASSERT_EQ(run({"PROBE_FAIL_CREATE=" + std::to_string(k)}).status, 0);
    std::string joins;
    for (int i = 0; i < 4; ++i) {
        if (i == k) {
            continue;
        }
        if (!joins.empty()) {
            joins += ' ';
        }
        joins += std::to_string(i);
    }
    expect_seen({{"create", "4"},
                 {"started", "3"},
                 {"lock", "1000000"},
                 {"unlock", "1000000"},
                 {"main_thread_locks", "250000"},
                 {"locking_threads", "3"},
                 {"mutex_destroy", "1"},
                 {"join_order", joins}});
}

INSTANTIATE_TEST_SUITE_P(Worker, MutexSumCreateFault, testing::Values(0, 1, 2, 3));

// A shell that sets each of `limits` ("-v 8000": one ulimit option and its
// value) and then execs the program.
std::vector<std::string> with_limits(const std::vector<std::string> &limits)
{
    std::string script;
    for (const std::string &limit : limits) {
        script += "ulimit " + limit + " && ";
    }
    return {"/bin/sh", "-c", script + "exec \"$0\""};
}

// Real limits rather than the probe's faults: an address space too small for
// every 8 MiB thread stack makes the kernel refuse some starts, and main
// must then add their slices itself.
TEST_F(MutexSumProbe, KeepsTheWholeTotalWhenThreadStacksDoNotFit)
{
    std::string starts_seen;
    for (const char *kib : {"48000", "32000", "24000", "16000", "8000", "4000"}) {
        EXPECT_EQ(run({}, with_limits({"-s 8192", "-v " + std::string(kib)})), success) << "ulimit -v " << kib;
        EXPECT_EQ(seen["create"], "4") << "ulimit -v " << kib;
        starts_seen += seen["started"];
    }
    EXPECT_NE(starts_seen, "444444") << "every worker started under every limit: none was refused";
}

// One process per user: as an unprivileged user, every thread start fails
// with EAGAIN. Needs root to become that user; the program and the probe are
// copied where that user can run them.
TEST_F(MutexSumProbe, KeepsTheWholeTotalWhenNoThreadMayStart)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as the unprivileged user nobody";
    }
    const std::string setpriv = "/usr/bin/setpriv";
    const std::string prlimit = "/usr/bin/prlimit";
    if (access(setpriv.c_str(), X_OK) != 0 || access(prlimit.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "needs " << setpriv << " and " << prlimit << " (util-linux)";
    }
    // In /tmp, not TMPDIR, which may be a folder of root's alone, shut to
    // nobody.
    std::string scratch = "/tmp/mutex_sum_nproc.XXXXXX";
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    ASSERT_EQ(run_process({"/bin/cp", MUTEX_SUM_PATH, MUTEX_SUM_PROBE_PATH, scratch}).status, 0);
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    ASSERT_EQ(chown(scratch.c_str(), nobody, nobody), 0);
    report_path = scratch + "/report";

    const std::vector<std::string> launcher{setpriv,
                                            "--reuid=" + std::to_string(nobody),
                                            "--regid=" + std::to_string(nobody),
                                            "--clear-groups",
                                            "--",
                                            prlimit,
                                            "--nproc=1",
                                            "--"};
    EXPECT_EQ(run({}, launcher, scratch + "/mutex_sum", scratch + "/libmutex_sum_probe.so"), success);
    expect_seen({{"create", "4"}, {"started", "0"}, {"main_thread_locks", "1000000"}});
    run_process({"/bin/rm", "-rf", scratch});
}

TEST_F(MutexSumProbe, StartsNoWorkerWithoutAMutex)
{
    run({"PROBE_FAIL_MUTEX_INIT=1"});
    expect_seen({{"create", "0"}, {"lock", "0"}});
}

}  // namespace
