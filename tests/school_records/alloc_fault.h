#pragma once

#include <cstddef>

// Fault injection for code linked with -Wl,--wrap=malloc,--wrap=realloc: every
// malloc and realloc call of the wrapped objects goes through here first, and
// blocks from malloc come filled with the byte 0xa5 instead of whatever the heap
// held.

// Forgets earlier calls and faults: nothing fails.
void alloc_fault_reset();

// Makes the `n`-th call from now (1 for the next one) fail; 0 fails none.
void alloc_fault_fail_nth(long n);

// Makes every call from now on fail, or none again.
void alloc_fault_fail_all(bool fail);

// Calls made since the last reset, failed ones included.
long alloc_fault_calls();

// Size asked for by the most recent call.
std::size_t alloc_fault_last_size();
