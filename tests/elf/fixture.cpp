// A program for the negative ELF fixtures: it makes a call that fortifying
// turns into __printf_chk, so each fixture lacks only what its flags remove.

#include <cstdio>

int main(int argc, char **argv)
{
    std::printf("%s %d\n", argv[0], argc);
    return 0;
}
