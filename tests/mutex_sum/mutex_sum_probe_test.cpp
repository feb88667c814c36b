// mutex_sum under the LD_PRELOAD probe: what the program asks of the thread
// and mutex functions, and how it copes when they fail.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "process.h"

namespace {

const process_result success{std::string(mutex_sum_line), "", 0};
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

// A worker that cannot start has its slice added by main; the total and the
// output stay exactly as in a normal run.
class MutexSumCreateFault : public MutexSumProbe, public testing::WithParamInterface<int> {};

TEST_P(MutexSumCreateFault, StillPrintsTheWholeTotal)
{
    const int k = GetParam();
    EXPECT_EQ(run({"PROBE_FAIL_CREATE=" + std::to_string(k)}), success);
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

// A failed mutex or join means the total cannot be trusted: no total, a
// one-line reason and status 1.
struct fatal_fault {
    const char *label;
    const char *setting;
    const char *message;
};

void PrintTo(const fatal_fault &fault, std::ostream *os)
{
    *os << fault.label;
}

class MutexSumFatalFault : public MutexSumProbe, public testing::WithParamInterface<fatal_fault> {};

TEST_P(MutexSumFatalFault, ReportsAndPrintsNoTotal)
{
    EXPECT_EQ(run({GetParam().setting}), (process_result{"", GetParam().message, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Probe, MutexSumFatalFault,
    testing::Values(fatal_fault{"mutex_init", "PROBE_FAIL_MUTEX_INIT=1",
                                "mutex_sum: cannot initialise mutex: Cannot allocate memory\n"},
                    fatal_fault{"join_0", "PROBE_FAIL_JOIN=0",
                                "mutex_sum: cannot join worker thread: Resource deadlock avoided\n"},
                    fatal_fault{"join_3", "PROBE_FAIL_JOIN=3",
                                "mutex_sum: cannot join worker thread: Resource deadlock avoided\n"}),
    testing::PrintToStringParamName());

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
    std::string scratch = testing::TempDir() + "mutex_sum_nproc.XXXXXX";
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
