// An LD_PRELOAD fault injector for the install record's program: it makes
// one call of the program's fail, kill the program, or wait, so that the
// tests can show what the install and the uninstall do when the system
// fails them at that point. Set in the environment:
//   SYSCALL_FAULT=unlinkat:fail     every unlinkat fails with EIO
//   SYSCALL_FAULT=unlinkat:kill     the first unlinkat kills the process
//   SYSCALL_FAULT=renameat:kill2    the second renameat kills the process
//   SYSCALL_FAULT=unlinkat:wait     the first unlinkat waits until the file
//                                   named by SYSCALL_FAULT_RELEASE exists,
//                                   having made SYSCALL_FAULT_READY
// Only the program named install_record is touched; CMake, which the same
// environment reaches, runs as usual.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

bool is_target()
{
    return std::strcmp(program_invocation_short_name, "install_record") == 0;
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
    if (fault != nullptr && calls_of_unlinkat == 1 && std::strcmp(fault, "kill") == 0) {
        raise(SIGKILL);
    }
    if (fault != nullptr && calls_of_unlinkat == 1 && std::strcmp(fault, "wait") == 0) {
        wait_for_release();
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
    if (fault != nullptr && std::strcmp(fault, "kill2") == 0 && calls_of_renameat == 2) {
        raise(SIGKILL);
    }
    using renameat_call = int (*)(int, const char *, int, const char *);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the C library's function.
    const auto real = reinterpret_cast<renameat_call>(dlsym(RTLD_NEXT, "renameat"));
    return real(from_folder, from, to_folder, to);
}
