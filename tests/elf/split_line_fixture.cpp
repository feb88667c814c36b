// `ans` and `lock` on two cache lines, for the layout check to reject.

#include <pthread.h>

#include <cstdint>

alignas(64) std::int64_t ans = 0;
alignas(64) pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

int main()
{
    pthread_mutex_lock(&lock);
    ++ans;
    pthread_mutex_unlock(&lock);
    return static_cast<int>(ans) - 1;
}
