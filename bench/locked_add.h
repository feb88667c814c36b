#pragma once

// mutex_sum's scheme, for the benchmarks: one shared total under one default
// mutex, taken once per integer, with 0..999999 split over any number of
// threads. The line and the loop are copies of mutex_sum's, since the program
// is a single file with its own main, so its worker cannot be linked here;
// the test bench_locked_add_alike holds the copies to the program's.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace locked_add {

inline constexpr std::int32_t total_integers = 1000000;
inline constexpr std::int64_t expected_total = 499999500000;

// Laid out as mutex_sum lays out its `lock` and `ans`, and by the same
// construction: one struct that starts a 64-byte line and holds both, named
// through references, which the compiler resolves to the line itself. The
// program's layout in its shipped build: both in one line.
inline constexpr std::size_t lines = 1;
struct alignas(64) lock_line {  // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t lock;
    alignas(lines == 1 ? alignof(std::int64_t) : 64) std::int64_t ans = 0;
};
static_assert(sizeof(lock_line) == 64 * lines, "the mutex and the total fill the lines meant for them");

inline constinit lock_line shared_line{PTHREAD_MUTEX_INITIALIZER, 0};
inline pthread_mutex_t &lock = shared_line.lock;
inline std::int64_t &ans = shared_line.ans;

struct slice {
    std::int32_t first;
    std::int32_t last;
};

// pthread_create fixes the start routine's type: its argument cannot be const.
// cppcheck-suppress constParameterCallback
inline void *lock_per_addition(void *arg)
{
    const auto *s = static_cast<const slice *>(arg);
    const std::int32_t first = s->first;
    const std::int32_t last = s->last;
    for (std::int32_t i = first; i < last; ++i) {
        pthread_mutex_lock(&lock);
        ans += static_cast<std::int64_t>(i);
        pthread_mutex_unlock(&lock);
    }
    return nullptr;
}

// Splits 0..999999 over `threads` workers running `worker` and waits for
// them; the last worker takes the remainder.
inline void run_workers(std::int32_t threads, void *(*worker)(void *))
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

}  // namespace locked_add
