// `lock` and `ans` named as mutex_sum names them, but with the total pushed
// into the next cache line, for the layout check to reject.

#include <pthread.h>

#include <cstdint>

namespace {

// The padding that splits the line is the point of the fixture.
struct alignas(64) split_line {  // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t lock;
    alignas(64) std::int64_t ans = 0;
};

split_line shared_line{PTHREAD_MUTEX_INITIALIZER, 0};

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
