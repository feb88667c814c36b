// An LD_PRELOAD fault injector for the install record's program: it makes
// one call of the program's fail, kill the program, or wait, so that the
// tests can show what the install and the uninstall do when the system
// fails them at that point. Set in the environment:
//   SYSCALL_FAULT=unlinkat:fail     every unlinkat fails with EIO
//   SYSCALL_FAULT=unlinkat:kill     the first unlinkat kills the process
//   SYSCALL_FAULT=renameat:kill2    the second renameat kills the process
//                                   (a number after any action: that call)
//   SYSCALL_FAULT=unlinkat:wait     the first unlinkat (or renameat) waits until the file
//                                   named by SYSCALL_FAULT_RELEASE exists,
//                                   having made SYSCALL_FAULT_READY
//   SYSCALL_FAULT=renameat2:swap    before the first renameat2 (or the
//   SYSCALL_FAULT=unlinkat:swap2    second unlinkat), SYSCALL_FAULT_FILE is renamed
//                                   to SYSCALL_FAULT_TO, as another program
//                                   might do at that moment
//   SYSCALL_FAULT=fsync:dir         every fsync of a folder fails with EIO
//   SYSCALL_FAULT=poll:slow         every poll first sleeps 0.3 s
// Only the program named install_record is touched, and with
// SYSCALL_FAULT_COMMAND set only its runs with that command (begin, end,
// uninstall); CMake, which the same environment reaches, runs as usual.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool is_target()
{
    if (std::strcmp(program_invocation_short_name, "install_record") != 0) {
        return false;
    }
    const char *command = std::getenv("SYSCALL_FAULT_COMMAND");
    if (command == nullptr) {
        return true;
    }
    // The command line as the kernel holds it: the program, NUL, its command.
    char line[256] = {};
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : read(fd, line, sizeof line - 1);
    if (fd >= 0) {
        close(fd);
    }
    const std::size_t first = got > 0 ? std::strlen(line) + 1 : sizeof line;
    return first < static_cast<std::size_t>(got) && std::strcmp(line + first, command) == 0;
}

// swap(): another program renames SYSCALL_FAULT_FILE to SYSCALL_FAULT_TO.
void swap()
{
    const char *file = std::getenv("SYSCALL_FAULT_FILE");
    const char *to = std::getenv("SYSCALL_FAULT_TO");
    if (file == nullptr || to == nullptr || rename(file, to) != 0) {
        std::abort();
    }
}

// at_call(FAULT, ACTION, CALLS): whether FAULT is ACTION, at the call
// numbered CALLS (the first unless a number follows the action).
bool at_call(const char *fault, const char *action, int calls)
{
    const std::size_t length = std::strlen(action);
    if (fault == nullptr || std::strncmp(fault, action, length) != 0) {
        return false;
    }
    return fault[length] == '\0' ? calls == 1 : std::atoi(fault + length) == calls;
}

// fault_for(CALL): the action SYSCALL_FAULT names for CALL, or nullptr.
const char *fault_for(const char *call)
{
    const char *fault = std::getenv("SYSCALL_FAULT");
    const std::size_t length = std::strlen(call);
    if (fault == nullptr || !is_target() || std::strncmp(fault, call, length) != 0 || fault[length] != ':') {
        return nullptr;
    }
    return fault + length + 1;
}

void wait_for_release()
{
    const char *ready = std::getenv("SYSCALL_FAULT_READY");
    const char *release = std::getenv("SYSCALL_FAULT_RELEASE");
    if (ready == nullptr || release == nullptr) {
        std::abort();
    }
    const int fd = open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
    }
    const struct timespec tenth = {0, 100000000};
    while (access(release, F_OK) != 0) {
        nanosleep(&tenth, nullptr);
    }
}

int calls_of_renameat = 0;
int calls_of_renameat2 = 0;
int calls_of_unlinkat = 0;

}  // namespace

// The C library's header names the parameters with reserved identifiers.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int unlinkat(int folder, const char *name, int flags)
{
    const char *fault = fault_for("unlinkat");
    ++calls_of_unlinkat;
    if (fault != nullptr && std::strcmp(fault, "fail") == 0) {
        errno = EIO;
        return -1;
    }
    if (at_call(fault, "kill", calls_of_unlinkat)) {
        raise(SIGKILL);
    }
    if (at_call(fault, "wait", calls_of_unlinkat)) {
        wait_for_release();
    }
    if (at_call(fault, "swap", calls_of_unlinkat)) {
        swap();
    }
    using unlinkat_call = int (*)(int, const char *, int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<unlinkat_call>(dlsym(RTLD_NEXT, "unlinkat"));
    return real(folder, name, flags);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int renameat(int from_folder, const char *from, int to_folder, const char *to)
{
    const char *fault = fault_for("renameat");
    ++calls_of_renameat;
    if (at_call(fault, "kill", calls_of_renameat)) {
        raise(SIGKILL);
    }
    if (at_call(fault, "wait", calls_of_renameat)) {
        wait_for_release();
    }
    using renameat_call = int (*)(int, const char *, int, const char *);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<renameat_call>(dlsym(RTLD_NEXT, "renameat"));
    return real(from_folder, from, to_folder, to);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int renameat2(int from_folder, const char *from, int to_folder, const char *to, unsigned int flags)
{
    const char *fault = fault_for("renameat2");
    ++calls_of_renameat2;
    if (at_call(fault, "swap", calls_of_renameat2)) {
        swap();
    }
    using renameat2_call = int (*)(int, const char *, int, const char *, unsigned int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<renameat2_call>(dlsym(RTLD_NEXT, "renameat2"));
    return real(from_folder, from, to_folder, to, flags);
}

extern "C" int fsync(int fd)
{
    const char *fault = fault_for("fsync");
    struct stat st = {};
    if (fault != nullptr && std::strcmp(fault, "dir") == 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    using fsync_call = int (*)(int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<fsync_call>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    const char *fault = fault_for("poll");
    if (fault != nullptr && std::strcmp(fault, "slow") == 0) {
        const struct timespec moment = {0, 300000000};
        nanosleep(&moment, nullptr);
    }
    using poll_call = int (*)(struct pollfd *, nfds_t, int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<poll_call>(dlsym(RTLD_NEXT, "poll"));
    return real(fds, count, timeout);
}
