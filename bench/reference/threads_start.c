/* What a C program pays to start four POSIX threads that do nothing, join
 * them and print mutex_sum's line: the start-up part of a whole run, for
 * comparison with the same in C++ (threads_start.cpp). Not shipped. */

#include <pthread.h>
#include <stdio.h>

static void *idle(void *arg)
{
    return arg;
}

int main(void)
{
    pthread_t thread[4];
    for (int k = 0; k < 4; ++k) {
        pthread_create(&thread[k], NULL, idle, NULL);
    }
    for (int k = 0; k < 4; ++k) {
        pthread_join(thread[k], NULL);
    }
    printf("Final answer: %d\n", 0);
    return fflush(stdout) != 0;
}
