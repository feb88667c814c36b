/* The algorithm of mutex_sum written as plain C, as the yardstick for what
 * the C++ program costs as a whole: same threads, same lock per addition,
 * same output. Not shipped. */

#include <inttypes.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#ifdef AT_MUTEX_SUM_PLACE
/* The studies build this file with AT_MUTEX_SUM_PLACE defined, to measure
 * what the place of the lock and the total is worth and nothing else: they
 * then lie as mutex_sum's do, at the same offsets of a line that starts a
 * 128-byte pair of lines, the other line of the pair left empty. */
static _Alignas(128) struct {
    pthread_mutex_t lock;
    int64_t ans;
} line;
#define lock line.lock
#define ans line.ans
#else
static int64_t ans;
static pthread_mutex_t lock;
#endif

static void *calc(void *arg)
{
    const int32_t k = *(const int32_t *)arg;
    for (int32_t i = k * 250000; i < (k + 1) * 250000; ++i) {
        pthread_mutex_lock(&lock);
        ans += (int64_t)i;
        pthread_mutex_unlock(&lock);
    }
    return NULL;
}

int main(void)
{
    pthread_mutex_init(&lock, NULL);
    int32_t index[4] = {0, 1, 2, 3};
    pthread_t thread[4];
    for (int k = 0; k < 4; ++k) {
        pthread_create(&thread[k], NULL, calc, &index[k]);
    }
    for (int k = 0; k < 4; ++k) {
        pthread_join(thread[k], NULL);
    }
    printf("Final answer: %" PRId64 "\n", ans);
    int failed = fflush(stdout) != 0;
    pthread_mutex_destroy(&lock);
    return failed;
}
