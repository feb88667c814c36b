// Included ahead of mutex_sum's own source (-include) to build the smallest
// fault an instruction count must catch: one instruction more in every
// addition, a no-op run just before each lock.
#pragma once

#include <pthread.h>

[[gnu::always_inline]] inline int one_more_instruction_then_lock(pthread_mutex_t *mutex)
{
    asm volatile("nop");
    return pthread_mutex_lock(mutex);
}

#define pthread_mutex_lock one_more_instruction_then_lock
