// Adds 0..999999 on four POSIX worker threads into one shared total, taking
// one process-wide mutex for every single addition, then prints the total.
//
// The lock-per-addition design is deliberate: the program exists to show
// that cost. Do not batch, keep per-worker sums or swap in atomics.
//
// How it ends under each fault (a worker that cannot start, a mutex that
// cannot be set up, a failed join or write) is stated for users in README.md,
// "Behaviour under faults", and in the manual page.

#include <pthread.h>

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t worker_count = 4;
constexpr std::int32_t slice_size = 250000;

// Every addition hands the mutex and the total from core to core, so the two
// share one 64-byte cache line: each hand-off then moves one line instead of
// two, and nothing else lies in that line to be fought over. A struct is the
// one way C++ places two objects side by side whatever the compiler; its
// alignment starts it on a line, and its size shows that both fit.
//
// The benchmarks also build this file with TOTAL_ON_NEXT_LINE defined, which
// moves the total to the start of the following line and changes nothing
// else, to measure what the shared line is worth; that build's padding is
// its point.
#ifdef TOTAL_ON_NEXT_LINE
constexpr std::size_t lines = 2;
#else
constexpr std::size_t lines = 1;
#endif
struct alignas(64) lock_line {  // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t lock;
    alignas(lines == 1 ? alignof(std::int64_t) : 64) std::int64_t ans = 0;
};
static_assert(sizeof(lock_line) == 64 * lines, "the mutex and the total fill the lines meant for them");

// Constant-initialised, so that no start-up code runs before main to set it.
constinit lock_line shared_line{};

}  // namespace

// `lock`, `ans` and `calc` are the program's process-wide parts, so they have
// external linkage and keep their names in the symbol table and the debug
// information, where the release tests and a debugger look them up. `lock`
// and `ans` name the two members of the line; as references bound to a
// static object they cost no load, since the compiler addresses the line
// directly.

// Written only under `lock`; read by main after every worker has finished.
// Zero at start, as the whole line is.
std::int64_t &ans = shared_line.ans;
pthread_mutex_t &lock = shared_line.lock;

// Thread start function, with C linkage because pthread_create takes a C
// function. `arg` points at the worker's 32-bit index, which is
// read once and must stay alive and unchanged while the worker runs. Adds its
// slice to `ans`, one locked addition per integer. Always returns NULL.
// pthread_create fixes the start routine's type: its argument cannot be const.
// cppcheck-suppress constParameterCallback
extern "C" void *calc(void *arg)
{
    const std::int32_t k = *static_cast<const std::int32_t *>(arg);
    const std::int32_t first = k * slice_size;
    const std::int32_t last = (k + 1) * slice_size;
    for (std::int32_t i = first; i < last; ++i) {
        pthread_mutex_lock(&lock);
        ans += static_cast<std::int64_t>(i);
        pthread_mutex_unlock(&lock);
    }
    return nullptr;
}

namespace {

// Reports a fatal condition on stderr in the usual "program: reason" form.
// `err` is an errno value.
int fail(const char *what, int err)
{
    // Workers never call strerror, so its shared buffer cannot be raced.
    std::fprintf(stderr, "mutex_sum: %s: %s\n", what, std::strerror(err));  // NOLINT(concurrency-mt-unsafe)
    return 1;
}

// The errno value of a stdio call that has just failed, or EIO when the call
// left none: the reason shown is the failing call's own.
int failure_reason(void)
{
    return errno != 0 ? errno : EIO;
}

// Writes the result line and pushes it out now, so that a full or closed
// stdout is seen here and reported instead of being lost at exit.
// Returns 0, or the errno value of the write that failed.
int write_answer(void)
{
    errno = 0;
    if (std::printf("Final answer: %" PRId64 "\n", ans) < 0) {
        return failure_reason();
    }
    // A successful printf may leave errno set (stdio probes whether stdout is
    // a terminal), so it is cleared again for the flush.
    errno = 0;
    if (std::fflush(stdout) != 0) {
        return failure_reason();
    }
    return std::ferror(stdout) != 0 ? EIO : 0;
}

}  // namespace

int main(void)
{
    int err = pthread_mutex_init(&lock, nullptr);
    if (err != 0) {
        return fail("cannot initialise mutex", err);
    }

    std::int32_t worker_index[worker_count];
    for (std::int32_t k = 0; k < worker_count; ++k) {
        worker_index[k] = k;
    }

    // A worker that cannot be started has its slice run here instead, under
    // the same mutex, so the total stays whole; only started workers are
    // joined.
    pthread_t thread[worker_count];
    bool started[worker_count];
    for (std::int32_t k = 0; k < worker_count; ++k) {
        started[k] = pthread_create(&thread[k], nullptr, calc, &worker_index[k]) == 0;
        if (!started[k]) {
            calc(&worker_index[k]);
        }
    }

    for (std::int32_t k = 0; k < worker_count; ++k) {
        if (!started[k]) {
            continue;
        }
        err = pthread_join(thread[k], nullptr);
        if (err != 0) {
            // Another worker may still hold the mutex, so it is left alone.
            return fail("cannot join worker thread", err);
        }
    }

    err = write_answer();
    pthread_mutex_destroy(&lock);
    if (err != 0) {
        return fail("write error", err);
    }
    return 0;
}
