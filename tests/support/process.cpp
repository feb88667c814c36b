/*
 * Runs a child program to its end and returns what it wrote and how it ended. run_process prepares
 * the pipes or file and the list of descriptor changes, and spawn starts the child under the
 * signal and size-limit settings of the mode. The parent then drains the pipes, waits for the
 * child, and last reads back the file if stdout went to one. Some modes briefly change signal
 * handling and limits of the whole test process, so runs must not overlap in different threads.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reports errno, so it must be called before anything else can change that.
[[noreturn]] void die(const char *what)
{
    std::perror(what);
    std::abort();
}

// Inherited entries that `extra_env` also names are dropped before the extras are appended. With
// both `LC_ALL=C` and `LC_ALL=de_DE.UTF-8` in the list, the child's getenv could find the
// inherited one.
std::vector<std::string> merged_environment(const std::vector<std::string> &extra_env)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string current(*entry);
        const std::string name = current.substr(0, current.find('='));
        bool overridden = false;
        for (const std::string &extra : extra_env) {
            // Compares whole names up to the `=`, so an extra `LC_ALL` does not displace `LC`.
            overridden = overridden || extra.substr(0, extra.find('=')) == name;
        }
        if (!overridden) {
            env.push_back(current);
        }
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn. The
// closing null marks the end of the list for exec.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    // data() of a non-const string, for the char * that exec takes.
    // cppcheck-suppress constVariableReference
    for (std::string &s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Drains both pipes together so that neither child stream can block the other.
// `out` and `err` are appended to through `sinks`.
// cppcheck-suppress constParameterReference
void drain(int out_fd, int err_fd, std::string &out, std::string &err)
{
    std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::array<std::string *, 2> sinks{&out, &err};
    // `out_fd` is -1 when stdout is not captured through a pipe. poll skips negative descriptors,
    // so only stderr is counted then.
    int open_count = (out_fd >= 0 ? 1 : 0) + 1;
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            die("poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Tests for any event and not just POLLIN: once the writer is gone, poll may report
            // only a hang-up, and the read that returns 0 is what closes this end.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// The signal that `mode` has the child ignore, or 0 for none.
int ignored_signal(stdout_mode mode)
{
    switch (mode) {
    case stdout_mode::broken_pipe_ignored:
        return SIGPIPE;
    case stdout_mode::file_limit_ignored:
        return SIGXFSZ;
    default:
        return 0;
    }
}

bool is_file_limit(stdout_mode mode)
{
    return mode == stdout_mode::file_limit || mode == stdout_mode::file_limit_ignored;
}

// Starts the child with SIGPIPE and SIGXFSZ at their defaults but for the one
// that `mode` ignores, and with the file-size limit of the file_limit modes.
// An ignored signal and a resource limit both carry across exec, so the
// parent takes them on for the moment of the spawn and then restores its own.
pid_t spawn(char *const *argv, char *const *envp, const posix_spawn_file_actions_t *actions, stdout_mode mode)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        // A signal in this set is put back to its default in the child, which would undo the
        // ignoring that the mode asks for.
        if (signal != ignored_signal(mode)) {
            sigaddset(&defaults, signal);
        }
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    struct sigaction saved_action = {};
    if (ignored_signal(mode) != 0) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(ignored_signal(mode), &ignore, &saved_action);
    }
    rlimit saved_limit = {};
    if (is_file_limit(mode)) {
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
        // so lowering that would make the restore below fail.
        const rlimit limit = {file_size_limit, saved_limit.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            die("setrlimit");
        }
    }
    pid_t pid = 0;
    const int spawn_error = posix_spawn(&pid, argv[0], actions, &attributes, argv, envp);
    if (is_file_limit(mode)) {
        setrlimit(RLIMIT_FSIZE, &saved_limit);
    }
    if (ignored_signal(mode) != 0) {
        sigaction(ignored_signal(mode), &saved_action, nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) {
        // posix_spawn returns its error number and need not set errno, which die reads. By now the
        // limit and signal are restored, so they cannot affect the message.
        errno = spawn_error;
        die(argv[0]);
    }
    return pid;
}

// An empty regular file that is gone from the file system once closed.
int anonymous_file(void)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/run_process.XXXXXX";
    // Writes the chosen name over the Xs in place, hence the non-const string. The file stays
    // usable through its descriptor after the unlink.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        die("mkostemp");
    }
    unlink(path.c_str());
    return fd;
}

// Everything in the file `fd` from its start.
std::string file_contents(int fd)
{
    std::string contents;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    // Reads at explicit offsets because the child's descriptor shares its file position with this
    // one, and its writes have moved that to the end.
    while ((n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(contents.size()))) > 0) {
        contents.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return contents;
}

}  // namespace

// PrintToString quotes and escapes the text, so a missing or extra newline is visible in a failure
// message.
void PrintTo(const process_result &result, std::ostream *os)
{
    *os << "{status " << result.status << ", stdout " << testing::PrintToString(result.out) << ", stderr "
        << testing::PrintToString(result.err) << "}";
}

process_result run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
                           stdout_mode mode)
{
    const bool broken = mode == stdout_mode::broken_pipe || mode == stdout_mode::broken_pipe_ignored;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // The stdout pipe is made only for the modes that use one, and otherwise stays at -1.
    // Close-on-exec keeps these descriptors out of the child, while the dup2 copies at 1 and 2
    // survive.
    if (((mode == stdout_mode::pipe || broken) && pipe2(out_pipe, O_CLOEXEC) != 0) || pipe2(err_pipe, O_CLOEXEC) != 0) {
        die("pipe2");
    }
    if (broken) {
        // The reader is gone before the child starts.
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int file_fd = -1;
    switch (mode) {
    case stdout_mode::pipe:
    case stdout_mode::broken_pipe:
    case stdout_mode::broken_pipe_ignored:
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        break;
    case stdout_mode::dev_full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case stdout_mode::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case stdout_mode::file_limit:
    case stdout_mode::file_limit_ignored:
        file_fd = anonymous_file();
        posix_spawn_file_actions_adddup2(&actions, file_fd, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(extra_env);
    std::vector<char *> c_args = c_strings(args);
    std::vector<char *> c_env = c_strings(env);
    const pid_t pid = spawn(c_args.data(), c_env.data(), &actions, mode);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed before draining, or the pipes would never reach their
    // end and drain would wait forever.
    if (out_pipe[1] >= 0) {
        close(out_pipe[1]);
    }
    close(err_pipe[1]);

    process_result result{{}, {}, -1};
    // Comes before waitpid, because a child blocked on a full pipe would never exit.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) != pid) {
        die("waitpid");
    }
    // A child killed by SIGPIPE, signal 13, gives 141.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (file_fd >= 0) {
        result.out = file_contents(file_fd);
        close(file_fd);
    }
    return result;
}
