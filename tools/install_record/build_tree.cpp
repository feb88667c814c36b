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
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

bool open_build_tree(const char *path, build_tree &out)
{
    out.path = path;
    // Read, not O_PATH: flock and fsync need a descriptor that is.
    out.folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char *real = out.folder < 0 ? nullptr : realpath(path, nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "The build tree %s cannot be opened: %s\n", shown(path).c_str(),
                     error_text(errno).c_str());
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
                         shown(real).c_str(), shown(tree.real).c_str(), shown(tree.real).c_str());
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
                     shown(tree.path).c_str(), why.empty() ? "it is missing" : why.c_str());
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
                     shown(configured).c_str(), shown(tree.real).c_str(), shown(tree.path).c_str(),
                     shown(configured).c_str());
    }
    return here;
}

bool installed_files(const build_tree &tree, std::vector<std::string> &out)
{
    std::string text;
    std::string why;
    if (read_small_file(tree.folder, "installed_files.txt", record_size_limit, text, why) != 0) {
        std::fprintf(stderr, "%s/installed_files.txt cannot be read (%s): configure the build tree again.\n",
                     shown(tree.path).c_str(), why.empty() ? "it is missing" : why.c_str());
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

bool lock_build_tree(const build_tree &tree, int seconds)
{
    // Polled: a blocking flock cannot be given a deadline.
    int tries = seconds * 10;
    bool said = false;
    while (flock(tree.folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            std::fprintf(stderr, "The build tree %s cannot be locked: %s\n", shown(tree.path).c_str(),
                         error_text(errno).c_str());
            return false;
        }
        if (!said) {
            std::fprintf(stderr, "Waiting up to %d s for another install or uninstall from %s to finish\n", seconds,
                         shown(tree.path).c_str());
            said = true;
        }
        if (tries-- == 0) {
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
