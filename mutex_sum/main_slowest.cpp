// Adds 0..999999 on four POSIX worker threads into one shared total, taking
// one process-wide mutex for every single addition, then prints the total.
//
// The lock-per-addition design is deliberate: the program exists to show
// that cost. Do not batch, keep per-worker sums or swap in atomics.

#include <pthread.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t worker_count = 4;
constexpr std::int32_t slice_size = 250000;

}  // namespace

// `ans`, `lock` and `calc` are the program's process-wide parts, so they have
// external linkage and keep their names in the symbol table, where the release
// tests look `ans` and `lock` up.

// Written only under `lock`; read by main after every worker has finished.
std::int64_t ans = 0;
// Every addition hands the mutex and the total from core to core, so they
// should share one 64-byte cache line: each hand-off then moves one line
// instead of two. alignas(64) starts the 40-byte mutex on a line; what puts
// `ans` in the 24 bytes after it is not the language but GCC 12's layout of
// .bss, which places `ans` right after `lock`. Clang 14 puts them on two
// lines. The release tests check the linked program.
alignas(64) pthread_mutex_t lock;

// Thread start function, with C linkage because pthread_create takes a C
// function. `arg` points at the worker's 32-bit index, which is
// read once and must stay alive and unchanged while the worker runs. Adds its
// slice to `ans`, one locked addition per integer. Always returns NULL.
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

// Writes the result line and pushes it out now, so that a full or closed
// stdout is seen here and reported instead of being lost at exit.
// Returns 0, or the errno value of the failed write.
int write_answer(void)
{
    errno = 0;
    const bool written = std::printf("Final answer: %" PRId64 "\n", ans) >= 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (written && flushed && std::ferror(stdout) == 0) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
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
