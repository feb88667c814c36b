// One run of mutex_sum's scheme with the number of threads given as the only
// argument, for the counts that need a process of its own: system calls and
// CPU migrations from perf, context switches from rusage, and hand-offs of
// the mutex from the tracer. Exits 1 on a wrong total.

#include <cstdio>
#include <cstdlib>

#include "locked_add.h"

int main(int argc, char **argv)
{
    const long threads = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (threads < 1 || threads > 64) {
        std::fputs("usage: locked_add_run THREADS (1 to 64)\n", stderr);
        return 2;
    }
    locked_add::run_workers(static_cast<std::int32_t>(threads), locked_add::lock_per_addition);
    return locked_add::ans == locked_add::expected_total ? 0 : 1;
}
