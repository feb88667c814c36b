#include "build_tree.h"

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

// real_path(PATH): PATH with every link resolved, or "" when it cannot be.
std::string real_path(const char *path)
{
    char *real = realpath(path, nullptr);
    std::string text = real == nullptr ? "" : real;
    std::free(real);
    return text;
}

// read_tree_file(FOLDER, NAME, OUT, WHY): OUT holds NAME in the tree's
// FOLDER, without the newline that ends its last line; else WHY says why.
bool read_tree_file(int folder, const char *name, std::string &out, std::string &why)
{
    const int found = read_small_file(folder, name, out, why);
    if (found == 1 || (found == 0 && (out.empty() || out.back() != '\n'))) {
        why = found == 1 ? "it is missing" : "its last line is cut short";
    }
    if (why.empty()) {
        out.pop_back();
    }
    return why.empty();
}

}  // namespace

bool open_build_tree(const char *path, build_tree &out)
{
    out.path = path;
    // Read, not O_PATH: flock and fsync need a descriptor that is.
    out.folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    out.real = out.folder < 0 ? "" : real_path(path);
    if (out.real.empty()) {
        std::fprintf(stderr, "The build tree %s cannot be opened: %s\n", shown(path).c_str(),
                     error_text(errno).c_str());
        out.folder = close_fd(out.folder);
        return false;
    }
    return true;
}

bool a_copy(const build_tree &tree, bool installing)
{
    std::string configured;
    std::string theirs;
    std::string why;
    if (!read_tree_file(tree.folder, "build_tree.txt", configured, why)) {
        return installing && !tree_file(tree, "build_tree.txt", configured);
    }
    const std::string real = real_path(configured.c_str());
    // make runs the command in the folder it runs in; Ninja's command first
    // changes to the tree its targets name, and the shell keeps the folder
    // it left in OLDPWD.
    const char *left = std::getenv("OLDPWD");  // NOLINT(concurrency-mt-unsafe): the program has one thread
    for (const char *started : {tree.path.c_str(), ".", left}) {
        const int folder = started == nullptr ? -1 : open(started, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string here = folder < 0 ? "" : real_path(started);
        const bool copy = !here.empty() && read_tree_file(folder, "build_tree.txt", theirs, why) &&
                          theirs == configured && here != real;
        close_fd(folder);
        if (copy) {
            std::fprintf(stderr,
                         "This build tree was configured in %s and has been copied or moved to %s, but its "
                         "install rules and targets still name the files there. Nothing is done: configure a build "
                         "tree of its own there (cmake -S <sources> -B %s), or work from %s.\n",
                         shown(configured).c_str(), shown(here).c_str(), shown(here).c_str(),
                         shown(configured).c_str());
            return true;
        }
    }
    return false;
}

bool tree_file(const build_tree &tree, const char *name, std::string &out)
{
    std::string why;
    if (read_tree_file(tree.folder, name, out, why)) {
        return true;
    }
    std::fprintf(stderr, "%s/%s cannot be read (%s): configure the build tree again.\n", shown(tree.path).c_str(), name,
                 why.c_str());
    return false;
}

std::vector<pending_install> read_pending(const build_tree &tree)
{
    std::string text;
    std::string why;
    std::vector<pending_install> pending;
    const int found = read_small_file(tree.folder, "install_pending.txt", text, why);
    if (found == -1 || (found == 0 && !parse_pending(text, pending))) {
        std::fprintf(stderr,
                     "%s/install_pending.txt, the note of installs that began, is damaged (%s): an install "
                     "may have stopped part-way, and its files, which are not recorded, stay.\n",
                     shown(tree.path).c_str(), why.empty() ? "a line is not a note of an install" : why.c_str());
        pending.clear();
    }
    return pending;
}

bool lock_build_tree(const build_tree &tree, int seconds)
{
    // Polled: a blocking flock cannot be given a deadline.
    for (int tries = seconds * 10; flock(tree.folder, LOCK_EX | LOCK_NB) != 0; --tries) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            std::fprintf(stderr, "The build tree %s cannot be locked: %s\n", shown(tree.path).c_str(),
                         error_text(errno).c_str());
            return false;
        }
        if (tries == seconds * 10) {
            std::fprintf(stderr, "Waiting up to %d s for another install or uninstall from %s to finish\n", seconds,
                         shown(tree.path).c_str());
        }
        if (tries == 0) {
            std::fprintf(stderr,
                         "Gave up: could not lock the build tree %s within %d s; another install or uninstall "
                         "from it holds it.\n",
                         shown(tree.path).c_str(), seconds);
            return false;
        }
        const struct timespec tenth = {0, 100000000};
        nanosleep(&tenth, nullptr);
    }
    return true;
}
