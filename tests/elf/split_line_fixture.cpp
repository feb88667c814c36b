// `lock` and `ans` named as mutex_sum names them, but laid out so that they
// do not share one cache line, for the layout check to reject:
// FIXTURE_SPLIT_LINE pushes the total into the next line; FIXTURE_CROSSING_LINE
// starts the mutex in the total's line and ends it in the next, so only the
// mutex's last byte gives it away.

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace {

// The padding that splits the line is the point of the fixture. The total has
// its initializer in the struct as well, as mutex_sum's has, so that a
// checker that wants one (cppcheck 2.22) finds nothing else to say.
#if defined(FIXTURE_SPLIT_LINE)
struct alignas(64) split_line {  // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t lock;
    alignas(64) std::int64_t ans = 0;
};
split_line shared_line{.lock = PTHREAD_MUTEX_INITIALIZER, .ans = 0};
#elif defined(FIXTURE_CROSSING_LINE)
struct alignas(64) split_line {  // NOLINT(clang-analyzer-optin.performance.Padding)
    std::int64_t ans = 0;
    alignas(32) pthread_mutex_t lock;
};
static_assert(offsetof(split_line, lock) < 64 && offsetof(split_line, lock) + sizeof(pthread_mutex_t) > 64);
split_line shared_line{.ans = 0, .lock = PTHREAD_MUTEX_INITIALIZER};
#else
#error "define FIXTURE_SPLIT_LINE or FIXTURE_CROSSING_LINE"
#endif

}  // namespace

std::int64_t &ans = shared_line.ans;
pthread_mutex_t &lock = shared_line.lock;

int main()
{
    pthread_mutex_lock(&lock);
    ++ans;
    pthread_mutex_unlock(&lock);
    return static_cast<int>(ans) - 1;
}
