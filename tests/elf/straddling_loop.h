// Included ahead of mutex_sum's own source (-include) to build a program whose
// worker loop straddles a 64-byte line whatever the compiler: after every
// unlock the assembler pads to the next line, and the loop runs from its head,
// before the unlock, to its jump back, after the padding. The padding is a few
// long no-ops run once per addition, outside the critical section.
#pragma once

#include <pthread.h>

[[gnu::always_inline]] inline int unlock_then_pad_to_line(pthread_mutex_t *mutex)
{
    const int result = pthread_mutex_unlock(mutex);
    asm volatile(".p2align 6" ::: "memory");
    return result;
}

#define pthread_mutex_unlock unlock_then_pad_to_line
