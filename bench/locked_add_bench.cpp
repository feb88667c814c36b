// What one lock per addition costs: mutex_sum's scheme (one shared default
// mutex, taken once per integer) at 1, 2, 4 and 8 threads, beside two reference
// designs that mutex_sum deliberately does not use.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int32_t total_integers = 1000000;
constexpr std::int64_t expected_total = 499999500000;

// Laid out as mutex_sum's `ans` and `lock`: the mutex starts a cache line and,
// with GCC 12, the total lands in the same line.
std::int64_t shared_total = 0;
alignas(64) pthread_mutex_t shared_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<std::int64_t> atomic_total{0};

struct slice {
    std::int32_t first;
    std::int32_t last;
};

// A copy of the loop in mutex_sum's calc: the program is a single file with
// its own main, so its worker cannot be linked here. Keep the two alike.
void *lock_per_addition(void *arg)
{
    const auto *s = static_cast<const slice *>(arg);
    for (std::int32_t i = s->first; i < s->last; ++i) {
        pthread_mutex_lock(&shared_lock);
        shared_total += static_cast<std::int64_t>(i);
        pthread_mutex_unlock(&shared_lock);
    }
    return nullptr;
}

// Reference only: an atomic read-modify-write in place of the mutex.
void *atomic_per_addition(void *arg)
{
    const auto *s = static_cast<const slice *>(arg);
    for (std::int32_t i = s->first; i < s->last; ++i) {
        atomic_total.fetch_add(static_cast<std::int64_t>(i), std::memory_order_relaxed);
    }
    return nullptr;
}

// Reference only: a private partial sum, merged once under the mutex.
void *partial_sum(void *arg)
{
    const auto *s = static_cast<const slice *>(arg);
    std::int64_t sum = 0;
    for (std::int32_t i = s->first; i < s->last; ++i) {
        sum += static_cast<std::int64_t>(i);
    }
    benchmark::DoNotOptimize(sum);
    pthread_mutex_lock(&shared_lock);
    shared_total += sum;
    pthread_mutex_unlock(&shared_lock);
    return nullptr;
}

// Splits 0..999999 over `threads` workers running `worker` and waits for them.
void run_workers(std::int32_t threads, void *(*worker)(void *))
{
    std::vector<slice> slices(static_cast<std::size_t>(threads));
    std::vector<pthread_t> handles(static_cast<std::size_t>(threads));
    const std::int32_t size = total_integers / threads;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        const auto index = static_cast<std::int32_t>(k);
        slices[k] = {index * size, index + 1 == threads ? total_integers : (index + 1) * size};
        if (pthread_create(&handles[k], nullptr, worker, &slices[k]) != 0) {
            std::perror("pthread_create");
            std::abort();
        }
    }
    for (pthread_t handle : handles) {
        pthread_join(handle, nullptr);
    }
}

double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

void measure(benchmark::State &state, void *(*worker)(void *), bool atomic)
{
    const auto threads = static_cast<std::int32_t>(state.range(0));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        shared_total = 0;
        atomic_total = 0;
        run_workers(threads, worker);
        if ((atomic ? atomic_total.load() : shared_total) != expected_total) {
            state.SkipWithError("wrong total");
            break;
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpu =
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ns_per_add"] =
        benchmark::Counter(static_cast<double>(total_integers),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_ms_per_run"] = cpu * 1e3 / runs;
    state.counters["voluntary_switches_per_run"] = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / runs;
}

void mutex_per_addition(benchmark::State &state)
{
    measure(state, lock_per_addition, false);
}

void reference_atomic_fetch_add(benchmark::State &state)
{
    measure(state, atomic_per_addition, true);
}

void reference_partial_sums(benchmark::State &state)
{
    measure(state, partial_sum, false);
}

// 1, 2, 4 and 8 threads, timed by the wall clock: the work runs on threads
// that the benchmark's own thread only waits for.
void thread_counts(benchmark::internal::Benchmark *b)
{
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(mutex_per_addition)->Apply(thread_counts);
BENCHMARK(reference_atomic_fetch_add)->Apply(thread_counts);
BENCHMARK(reference_partial_sums)->Apply(thread_counts);

BENCHMARK_MAIN();
