// What one lock per addition costs: mutex_sum's scheme (one shared default
// mutex, taken once per integer) at 1, 2, 4, 8 and 16 threads, beside two
// reference designs that mutex_sum deliberately does not use.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "locked_add.h"

namespace {

using locked_add::expected_total;

std::atomic<std::int64_t> atomic_total{0};

// Reference only: an atomic read-modify-write in place of the mutex.
// pthread_create fixes the start routine's type: its argument cannot be const.
// cppcheck-suppress constParameterCallback
void *atomic_per_addition(void *arg)
{
    const auto *s = static_cast<const locked_add::slice *>(arg);
    for (std::int32_t i = s->first; i < s->last; ++i) {
        atomic_total.fetch_add(static_cast<std::int64_t>(i), std::memory_order_relaxed);
    }
    return nullptr;
}

// Reference only: a private partial sum, merged once under the mutex.
// pthread_create fixes the start routine's type: its argument cannot be const.
// cppcheck-suppress constParameterCallback
void *partial_sum(void *arg)
{
    const auto *s = static_cast<const locked_add::slice *>(arg);
    std::int64_t sum = 0;
    for (std::int32_t i = s->first; i < s->last; ++i) {
        sum += static_cast<std::int64_t>(i);
    }
    benchmark::DoNotOptimize(sum);
    pthread_mutex_lock(&locked_add::lock);
    locked_add::ans += sum;
    pthread_mutex_unlock(&locked_add::lock);
    return nullptr;
}

void measure(benchmark::State &state, void *(*worker)(void *), bool atomic)
{
    const auto threads = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        locked_add::ans = 0;
        atomic_total = 0;
        locked_add::run_workers(threads, worker);
        if ((atomic ? atomic_total.load() : locked_add::ans) != expected_total) {
            state.SkipWithError("wrong total");
            break;
        }
    }
}

void mutex_per_addition(benchmark::State &state)
{
    measure(state, locked_add::lock_per_addition, false);
}

void reference_atomic_fetch_add(benchmark::State &state)
{
    measure(state, atomic_per_addition, true);
}

void reference_partial_sums(benchmark::State &state)
{
    measure(state, partial_sum, false);
}

// 1 to 16 threads, timed by the wall clock, with the CPU time of the whole
// process: the work runs on threads that the benchmark's own thread only
// waits for.
void thread_counts(benchmark::internal::Benchmark *b)
{
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);
    b->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(mutex_per_addition)->Apply(thread_counts);
BENCHMARK(reference_atomic_fetch_add)->Apply(thread_counts);
BENCHMARK(reference_partial_sums)->Apply(thread_counts);

BENCHMARK_MAIN();
