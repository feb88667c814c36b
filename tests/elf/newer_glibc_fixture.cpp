// A program linked as mutex_sum is, against libc.so.6 alone and with its
// threads bound at GLIBC_2.34, that also calls arc4random, which glibc has
// had only since 2.36: the package's `libc6 (>= 2.34)` would let it be
// installed where it cannot start, so the libc-only check must refuse it.

#include <pthread.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void *draw(void *drawn)
{
    *static_cast<std::uint32_t *>(drawn) = arc4random();
    return nullptr;
}

}  // namespace

int main()
{
    std::uint32_t drawn = 0;
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, draw, &drawn) != 0 || pthread_join(thread, nullptr) != 0) {
        return 1;
    }
    return std::printf("%" PRIu32 "\n", drawn) < 0 ? 1 : 0;
}
