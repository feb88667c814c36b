// Whole programs as processes, from spawn to exit: wall time, the child's
// user+system CPU time and its peak resident set. Each of mutex_sum and
// school_records runs beside a plain C reference built with the same flags.
// Run with repetitions and random interleaving so that the pairs alternate.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace {

double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

void run_program(benchmark::State &state, const char *path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *const argv[] = {const_cast<char *>(path), nullptr};
    char *const envp[] = {nullptr};
    double cpu = 0;
    double peak_kib = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, path, &actions, nullptr, argv, envp) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
        cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        peak_kib += static_cast<double>(usage.ru_maxrss);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu * 1e3 / runs;
    state.counters["peak_rss_kib"] = peak_kib / runs;
}

}  // namespace

BENCHMARK_CAPTURE(run_program, mutex_sum, MUTEX_SUM_PATH)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_program, mutex_sum_plain_c, MUTEX_SUM_PLAIN_C_PATH)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_program, school_records, SCHOOL_RECORDS_PATH)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_program, school_records_minimal_c, SCHOOL_RECORDS_MINIMAL_C_PATH)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
