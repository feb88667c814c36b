/* A yardstick of known size for the peak-RSS method: writes to every page of
 * 64 MiB, so its peak resident set is at least that. The writes go through a
 * volatile pointer so that the compiler keeps them. Not shipped. */

#include <stdlib.h>

int main(void)
{
    const size_t size = (size_t)64 << 20;
    volatile char *block = malloc(size);
    if (block == NULL) {
        return 1;
    }
    for (size_t i = 0; i < size; i += 4096) {
        block[i] = 1;
    }
    return 0;
}
