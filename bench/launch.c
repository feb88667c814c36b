/* Runs a program once and reports how the run went, for the whole-program
 * benchmarks:
 *
 *   launch PROGRAM [ARGUMENT...]
 *
 * prints one JSON object on stdout: wall time from fork to reaped exit
 * (wall_ns), the child's user and system CPU time (user_us, sys_us), its peak
 * resident set (maxrss_kib), its voluntary and involuntary context switches
 * (nvcsw, nivcsw) and its wait status (status). The child gets stdin and
 * stdout on /dev/null and keeps stderr.
 *
 * Linux starts a child's peak RSS from that of the process it was forked
 * from, so a child of a large benchmark harness would report the harness's
 * size. This launcher is a small static program, and the program it forks is
 * charged only the launcher's few pages before its own. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int64_t microseconds(struct timeval t)
{
    return (int64_t)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: launch PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const int64_t start = now_ns();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("launch: fork");
        return 1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) {
            perror("launch: /dev/null");
            _exit(127);
        }
        execv(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("launch: wait4");
        return 1;
    }
    const int64_t wall = now_ns() - start;
    printf("{\"wall_ns\": %lld, \"user_us\": %lld, \"sys_us\": %lld, \"maxrss_kib\": %ld, \"nvcsw\": %ld, "
           "\"nivcsw\": %ld, \"status\": %d}\n",
           (long long)wall, (long long)microseconds(usage.ru_utime), (long long)microseconds(usage.ru_stime),
           usage.ru_maxrss, usage.ru_nvcsw, usage.ru_nivcsw, status);
    return fflush(stdout) == 0 ? 0 : 1;
}
