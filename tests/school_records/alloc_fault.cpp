#include "alloc_fault.h"

#include <cstdlib>
#include <cstring>

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__real_realloc(void *pointer, std::size_t size);

namespace {

long calls = 0;
long fail_at = 0;
bool fail_every = false;
std::size_t last_size = 0;

// Counts the call and tells whether it is one that must fail.
bool next_call_fails(std::size_t size)
{
    ++calls;
    last_size = size;
    return fail_every || calls == fail_at;
}

}  // namespace

// New blocks are filled with a pattern so that a field left unset shows.
extern "C" void *__wrap_malloc(std::size_t size)
{
    if (next_call_fails(size)) {
        return nullptr;
    }
    void *block = __real_malloc(size);
    if (block != nullptr) {
        std::memset(block, 0xa5, size);
    }
    return block;
}

extern "C" void *__wrap_realloc(void *pointer, std::size_t size)
{
    return next_call_fails(size) ? nullptr : __real_realloc(pointer, size);
}

void alloc_fault_reset()
{
    calls = 0;
    fail_at = 0;
    fail_every = false;
}

void alloc_fault_fail_nth(long n)
{
    fail_at = n == 0 ? 0 : calls + n;
}

void alloc_fault_fail_all(bool fail)
{
    fail_every = fail;
}

long alloc_fault_calls()
{
    return calls;
}

std::size_t alloc_fault_last_size()
{
    return last_size;
}
