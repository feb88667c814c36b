#include "build_tree.h"

#include "files.h"
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

bool open_build_tree(const char *path, build_tree &out)
{
    out.path = path;
    out.folder = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    char *real = out.folder < 0 ? nullptr : realpath(path, nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "The build tree %s cannot be opened: %s\n", path, error_text(errno).c_str());
        out.folder = close_fd(out.folder);
        return false;
    }
    out.real = real;
    std::free(real);
    return true;
}

namespace {

// configured_path(FOLDER, OUT, WHY): the path that FOLDER's build_tree.txt
// gives as where the tree was configured.
bool configured_path(int folder, std::string &out, std::string &why)
{
    if (read_small_file(folder, "build_tree.txt", 65536, out, why) != 0) {
        return false;
    }
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return true;
}

}  // namespace

bool started_from_a_copy(const build_tree &tree)
{
    std::string mine;
    std::string why;
    if (!configured_path(tree.folder, mine, why)) {
        return false;
    }
    // make runs the command in the folder it runs in; Ninja's command first
    // changes to the tree its targets name, and the shell keeps the folder
    // it left in OLDPWD.
    const char *left = std::getenv("OLDPWD");  // NOLINT(concurrency-mt-unsafe): the program has one thread
    for (const char *started : {".", left}) {
        const int folder = started == nullptr ? -1 : open(started, O_PATH | O_DIRECTORY | O_CLOEXEC);
        char *real = folder < 0 ? nullptr : realpath(started, nullptr);
        std::string theirs;
        const bool copy =
            real != nullptr && configured_path(folder, theirs, why) && theirs == mine && tree.real != real;
        if (copy) {
            std::fprintf(stderr,
                         "This was started in %s, a copy of the build tree %s, whose targets still name %s: its "
                         "uninstall would remove what was installed from there. Nothing is removed: configure a "
                         "build tree of its own where the copy is.\n",
                         real, tree.real.c_str(), tree.real.c_str());
        }
        std::free(real);
        close_fd(folder);
        if (copy) {
            return true;
        }
    }
    return false;
}

bool configured_here(const build_tree &tree)
{
    std::string configured;
    std::string why;
    if (!configured_path(tree.folder, configured, why)) {
        std::fprintf(stderr, "%s/build_tree.txt cannot be read (%s): configure the build tree again.\n",
                     tree.path.c_str(), why.empty() ? "it is missing" : why.c_str());
        return false;
    }
    char *real = realpath(configured.c_str(), nullptr);
    const bool here = real != nullptr && tree.real == real;
    std::free(real);
    if (!here) {
        std::fprintf(stderr,
                     "This build tree was configured in %s and has been copied or moved to %s, but its "
                     "install rules still name the files there. Nothing is done: configure a build tree "
                     "here (cmake -S <sources> -B %s), or work from %s.\n",
                     configured.c_str(), tree.real.c_str(), tree.path.c_str(), configured.c_str());
    }
    return here;
}

bool installed_files(const build_tree &tree, std::vector<std::string> &out)
{
    std::string text;
    std::string why;
    if (read_small_file(tree.folder, "installed_files.txt", record_size_limit, text, why) != 0) {
        std::fprintf(stderr, "%s/installed_files.txt cannot be read (%s): configure the build tree again.\n",
                     tree.path.c_str(), why.empty() ? "it is missing" : why.c_str());
        return false;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

bool prepare_lock_file(const build_tree &tree, int &fd)
{
    fd = openat(tree.folder, "cmake.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    std::string why;
    struct stat lock = {};
    struct stat folder = {};
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : error_text(errno);
    } else if (fstat(fd, &lock) != 0 || fstat(tree.folder, &folder) != 0) {
        why = error_text(errno);
    } else if (!S_ISREG(lock.st_mode)) {
        why = std::string("it is a ") + type_name(lock.st_mode);
    } else if (geteuid() == 0 && (lock.st_uid != folder.st_uid || lock.st_gid != folder.st_gid) &&
               fchown(fd, folder.st_uid, folder.st_gid) != 0) {
        // A lock made by `sudo cmake --install` stays the tree owner's to take.
        why = std::string("it cannot be given to the build tree's owner: ") + error_text(errno);
    }
    if (why.empty()) {
        return true;
    }
    std::fprintf(stderr, "%s/cmake.lock cannot be used as the build tree's lock (%s); nothing is done.\n",
                 tree.path.c_str(), why.c_str());
    fd = close_fd(fd);
    return false;
}

namespace {

// try_lock(FD): 0 once FD's whole file is locked, 1 while another process
// holds it, -1 with errno set on any other failure.
int try_lock(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &whole) == 0) {
        return 0;
    }
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

}  // namespace

bool lock_build_tree(const build_tree &tree, int seconds)
{
    int fd = -1;
    if (!prepare_lock_file(tree, fd)) {
        return false;
    }
    // Polled, as CMake's own file(LOCK ... TIMEOUT) is: a blocking wait
    // cannot be given a deadline.
    int busy = try_lock(fd);
    if (busy == 1) {
        std::printf("Waiting up to %d s for another install or uninstall from %s to finish\n", seconds,
                    tree.path.c_str());
        std::fflush(stdout);
        const struct timespec tenth = {0, 100000000};
        for (int tries = seconds * 10; busy == 1; --tries) {
            if (tries == 0) {
                std::fprintf(stderr,
                             "Gave up: could not lock %s/cmake.lock within %d s; another install or uninstall "
                             "from this build tree holds it.\n",
                             tree.path.c_str(), seconds);
                close_fd(fd);
                return false;
            }
            nanosleep(&tenth, nullptr);
            busy = try_lock(fd);
        }
    }
    if (busy == -1) {
        std::fprintf(stderr, "%s/cmake.lock cannot be locked: %s\n", tree.path.c_str(), error_text(errno).c_str());
        close_fd(fd);
        return false;
    }
    // The descriptor stays open: closing any descriptor of the file would
    // let the lock go.
    return true;
}
