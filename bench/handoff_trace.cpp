// LD_PRELOAD tracer for the benchmarks, never linked into a program: follows
// the first mutex a program locks and counts how often it passes from one
// thread to another. At exit it writes to $HANDOFF_REPORT, as JSON, the
// number of acquisitions, the hand-offs, and the lengths of the runs (the
// acquisitions one thread makes before another gets the mutex) in
// power-of-two buckets: bucket k counts the runs of 2^k to 2^(k+1) - 1
// acquisitions, and the last one every longer run too. The report reads the
// bucket count from the array.
//
// Its state is only changed while the traced mutex is held, so the mutex
// itself keeps it consistent. The bookkeeping lengthens each critical section
// by a few nanoseconds, which can shift the pattern it measures a little.

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t bucket_count = 11;  // 1, 2-3, 4-7, ..., 512-1023, 1024 and more

struct trace_state {
    std::atomic<const pthread_mutex_t *> traced{nullptr};
    std::atomic<int> next_thread{1};
    int holder = 0;  // thread that last acquired the traced mutex
    std::int64_t acquisitions = 0;
    std::int64_t handoffs = 0;
    std::int64_t run_length = 0;
    std::array<std::int64_t, bucket_count> runs{};
};

trace_state state;
thread_local int thread_number = 0;

int (*real_lock)(pthread_mutex_t *) = nullptr;

// Before main, so before any thread locks.
__attribute__((constructor)) void find_real_lock()
{
    real_lock = reinterpret_cast<int (*)(pthread_mutex_t *)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (real_lock == nullptr) {
        std::abort();
    }
}

std::size_t bucket_of(std::int64_t length)
{
    std::size_t bucket = 0;
    while (bucket + 1 < bucket_count && length >= (std::int64_t{2} << bucket)) {
        ++bucket;
    }
    return bucket;
}

void end_run()
{
    if (state.run_length > 0) {
        ++state.runs[bucket_of(state.run_length)];
    }
    state.run_length = 0;
}

__attribute__((destructor)) void write_report()
{
    end_run();
    // At exit, when the traced program's threads are done.
    const char *path = std::getenv("HANDOFF_REPORT");  // NOLINT(concurrency-mt-unsafe)
    FILE *report = path == nullptr ? nullptr : std::fopen(path, "w");
    if (report == nullptr) {
        return;
    }
    std::fprintf(report, "{\"acquisitions\": %lld, \"handoffs\": %lld, \"run_buckets\": [",
                 static_cast<long long>(state.acquisitions), static_cast<long long>(state.handoffs));
    for (std::size_t i = 0; i < bucket_count; ++i) {
        std::fprintf(report, "%s%lld", i == 0 ? "" : ", ", static_cast<long long>(state.runs[i]));
    }
    std::fprintf(report, "]}\n");
    std::fclose(report);
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    const int result = real_lock(mutex);
    // Only the first lock of a run sets the traced mutex; every later one
    // just reads it, so the tracer adds no atomic write to the hot path.
    const pthread_mutex_t *traced = state.traced.load(std::memory_order_relaxed);
    if (traced == nullptr) {
        state.traced.compare_exchange_strong(traced, mutex);
        traced = state.traced.load();
    }
    if (result != 0 || traced != mutex) {
        return result;
    }
    if (thread_number == 0) {
        thread_number = state.next_thread++;
    }
    ++state.acquisitions;
    if (thread_number != state.holder) {
        if (state.holder != 0) {
            ++state.handoffs;
        }
        end_run();
        state.holder = thread_number;
    }
    ++state.run_length;
    return result;
}
