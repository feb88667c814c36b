#include "install.h"

#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

bool write_or_say(const build_tree &tree, const char *name, const std::string &text, const char *consequence)
{
    std::string why;
    const int written = write_file_atomically(tree.folder, name, text, why);
    if (written == 1) {
        std::fprintf(stderr, "Wrote %s/%s, but could not flush its folder to disk: %s; a crash may undo it.\n",
                     shown(tree.path).c_str(), name, why.c_str());
    } else if (written == -1) {
        std::fprintf(stderr, "Could not write %s/%s: %s. %s\n", shown(tree.path).c_str(), name, why.c_str(),
                     consequence);
    }
    return written == 0;
}

// hold_lock(TREE, ID): begin's child, which inherited the locked descriptor:
// it keeps the lock while the install's process (begin's parent, the one
// `cmake --install` or make runs) lives and ID is still noted as begun.
// Its output goes nowhere, so that CMake, reading begin's, does not wait
// for this child's end.
bool hold_lock(const build_tree &tree, const std::string &id)
{
    const int installer = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
    const pid_t child = installer < 0 ? -1 : fork();
    if (child < 0) {
        std::fprintf(stderr, "Could not start the lock's keeper: %s. Nothing is installed.\n",
                     error_text(errno).c_str());
        return false;
    }
    if (child > 0) {
        close_fd(installer);
        return true;
    }
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int fd : {0, 1, 2}) {
        dup2(nowhere, fd);
    }
    const auto ours = [&id](const pending_install &install) { return install.id == id; };
    struct pollfd ended = {installer, POLLIN, 0};
    while (poll(&ended, 1, 20) <= 0 && std::ranges::any_of(read_pending(tree), ours)) {
    }
    _exit(0);
}

// reach_installed(PATH, OUT, ST): OUT is the real path of the installed
// file at PATH and ST its inode, reached by walk_to_parent, following safe
// links. The file must be this user's regular file, as CMake has just
// written it: it is examined, never opened. Empty when it was reached, else
// why not.
std::string reach_installed(const std::string &path, std::string &out, struct stat &st)
{
    parent_walk walk = walk_to_parent(path, true);
    if (walk.why.empty() && fstatat(walk.folder, walk.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        walk.why = error_text(errno);
    } else if (walk.why.empty() && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        walk.why = S_ISREG(st.st_mode) ? "it is another user's file" : std::string("it is a ") + type_name(st.st_mode);
    }
    close_fd(walk.folder);
    out = walk.real + "/" + walk.name;
    return walk.why == "gone" ? error_text(ENOENT) : walk.why;
}

// clear_manifest(TREE, NAME): nothing lies at NAME in the tree, so that
// the manifest CMake writes there by name next is a file of its own, never
// written through a link planted there; a manifest root's install leaves
// is then the tree owner's to remove, as their own next install does.
bool clear_manifest(const build_tree &tree, const std::string &name)
{
    if (unlinkat(tree.folder, name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    std::fprintf(stderr, "Could not remove %s/%s, where CMake writes its manifest next: %s\n", shown(tree.path).c_str(),
                 shown(name).c_str(), error_text(errno).c_str());
    return false;
}

}  // namespace

bool begin_install(const build_tree &tree, const std::string &place, int seconds)
{
    if (a_copy(tree, true) || !lock_build_tree(tree, seconds)) {
        return false;
    }
    std::vector<pending_install> pending = read_pending(tree);
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::fprintf(stderr, "Could not make an id for the install: %s. Nothing is installed.\n",
                     error_text(errno).c_str());
        return false;
    }
    pending.push_back({hex_of(std::string(reinterpret_cast<const char *>(bytes), sizeof bytes)), place});
    if (!write_or_say(tree, "install_pending.txt", pending_text(pending), "Nothing is installed.") ||
        !hold_lock(tree, pending.back().id)) {
        return false;
    }
    std::printf("%s", pending.back().id.c_str());
    return true;
}

bool end_install(const build_tree &tree, const std::string &id, const std::string &destdir, const std::string &prefix,
                 const std::string &manifest)
{
    install_record record = {tree.real, id, destdir + prefix, {}, {}};
    // The install's list, one path a line, below the prefix unless absolute.
    std::string list;
    std::vector<std::string> files;
    if (!tree_file(tree, "installed_files.txt", list) || !lines_of(list + "\n", files)) {
        return false;
    }
    for (const std::string &file : files) {
        std::string path = file.front() == '/' ? destdir : destdir + prefix;
        path += file.front() == '/' ? file : "/" + file;
        std::string real;
        struct stat st = {};
        const std::string why = reach_installed(path, real, st);
        if (!why.empty()) {
            std::fprintf(stderr, "Could not record the installed file %s: %s\n", shown(path).c_str(), why.c_str());
            return false;
        }
        record.files.push_back(recorded_file_of(real, st));
    }

    // The record names one install; an earlier one elsewhere is named as
    // replaced, so that no uninstall forgets it without a word.
    std::string text;
    std::string why;
    install_record earlier;
    const int found = read_small_file(tree.folder, "install_record.txt", text, why);
    if (found == 0 && parse_record(text, earlier) && earlier.tree == tree.real) {
        record.replaced = earlier.replaced;
        record.replaced.insert(earlier.place);
        record.replaced.erase(record.place);
        if (earlier.place != record.place) {
            std::fprintf(stderr,
                         "The record of the install into %s is replaced by this one: the uninstall will not "
                         "remove the files there, and names that place.\n",
                         shown(earlier.place).c_str());
        }
    } else if (found != 1) {
        std::fprintf(stderr, "%s/install_record.txt was damaged or came from another build tree; it is replaced.\n",
                     shown(tree.path).c_str());
    }
    if (!write_or_say(tree, "install_record.txt", record_text(record),
                      "The files are installed, but not recorded: the uninstall will not remove them, and the "
                      "record of an earlier install stays.")) {
        return false;
    }

    // The record names this install, so a note left behind here is known
    // to be of a completed install.
    std::vector<pending_install> pending = read_pending(tree);
    std::erase_if(pending, [&id](const pending_install &install) { return install.id == id; });
    if (!write_or_say(tree, "install_pending.txt", pending_text(pending),
                      "The install is recorded, and its note that it began, which stays, is read as completed.")) {
        return false;
    }
    // Begin's child lets the lock go once it sees the note struck: waiting
    // for that here means that a run started once the install has returned
    // finds the lock free. (An install that began since then holds it
    // instead, and is not waited for.)
    for (int tries = 0; tries < 100 && flock(tree.folder, LOCK_EX | LOCK_NB) != 0; ++tries) {
        const struct timespec moment = {0, 10000000};
        nanosleep(&moment, nullptr);
    }
    return clear_manifest(tree, manifest);
}
