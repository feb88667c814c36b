// The C++ file that scripts/mutate's own test mutates: clamp VALUE LIMIT
// prints VALUE, or LIMIT where VALUE is larger; a VALUE below 0, or a word
// that is not a number, is refused with a message and status 1. Neither
// this comment, the message, the character literal nor the preprocessor
// line is code: if (1 < 2 && 3 == 4) return 5;
#include <cstdio>
#include <cstdlib>
#define CLAMP_BASE 10

// parse(TEXT, OUT): 0 and the number TEXT holds in OUT, or -1.
static int parse(const char *text, long *out)
{
    char *end = nullptr;
    *out = std::strtol(text, &end, CLAMP_BASE);
    return end == text || *end != '\0' ? -1 : 0;
}

// clamped(VALUE, LIMIT): VALUE, at most LIMIT.
static long clamped(long value, long limit)
{
    if (value > limit) {
        value = limit;
    }
    return value;
}

int main(int argc, char **argv)
{
    long value;
    long limit;
    int status = 0;
    if (argc != 3 || parse(argv[1], &value) != 0 || parse(argv[2], &limit) != 0) {
        status = 1;
    } else if (!(value >= 0)) {
        status = 1;
    }
    if (status != 0) {
        std::fputs("clamp: \"not a number\" or below 0, || 1 < 2\n", stderr);
        return status;
    }
    value = clamped(value, limit);
    std::printf("%ld\n", value);
    return 0;
}
