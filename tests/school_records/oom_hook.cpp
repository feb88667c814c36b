// Linked into a test build of the whole school_records program. Just before
// main it reads OOM_FAIL_AT=N and makes the N-th allocation from then on
// fail; at exit it writes the number of allocations it saw to $OOM_REPORT.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_fault.h"

namespace {

__attribute__((constructor)) void arm_before_main()
{
    const char *fail_at = std::getenv("OOM_FAIL_AT");
    alloc_fault_reset();
    alloc_fault_fail_nth(fail_at == nullptr ? 0 : std::atol(fail_at));
}

// Plain system calls: stdio may be the very thing that ran out of memory.
__attribute__((destructor)) void report_at_exit()
{
    const char *path = std::getenv("OOM_REPORT");
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", alloc_fault_calls());
    if (length > 0 && write(fd, text, static_cast<std::size_t>(length)) < 0) {
        std::perror("oom_hook");
    }
    close(fd);
}

}  // namespace
