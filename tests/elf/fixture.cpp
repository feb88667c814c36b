// A program for the negative ELF fixtures: it writes into a local array,
// which the stack protector guards, with a call that fortifying turns into
// __snprintf_chk, so each fixture lacks only what its flags remove.

#include <cstdio>

int main(int argc, char **argv)
{
    char line[64];
    std::snprintf(line, sizeof line, "%s %d\n", argv[0], argc);
    std::fputs(line, stdout);
    return 0;
}
