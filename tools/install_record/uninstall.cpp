#include "uninstall.h"

#include "files.h"
#include "record.h"
#include "sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool same_inode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// remove_in(FOLDER, NAME, FILE): "" once NAME in FOLDER, the recorded FILE,
// is removed; "gone" when nothing is there; else why it stays.
std::string remove_in(int folder, const std::string &name, const recorded_file &file)
{
    struct stat before = {};
    if (fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? "gone" : std::string("it cannot be examined: ") + error_text(errno);
    }
    if (!S_ISREG(before.st_mode)) {
        return std::string("it is now a ") + type_name(before.st_mode) + ", which this install did not make";
    }
    // The size first: a file grown to gigabytes is not read to learn that.
    if (before.st_size != file.size) {
        return "it changed since it was installed";
    }
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("it cannot be read: ") + error_text(errno);
    }
    struct stat opened = {};
    std::string sha;
    int hashed = 1;
    if (fstat(fd, &opened) == 0 && same_inode(opened, before)) {
        hashed = sha256_of_fd(fd, file.size, sha);
    }
    const int read_error = errno;
    close_fd(fd);
    if (hashed < 0) {
        return std::string("it cannot be read: ") + error_text(read_error);
    }
    if (hashed != 0 || sha != file.sha256) {
        return "it changed since it was installed";
    }
    struct stat now = {};
    if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(now, before)) {
        return "it changed while it was examined";
    }
    if (unlinkat(folder, name.c_str(), 0) != 0) {
        return std::string("it cannot be removed: ") + error_text(errno);
    }
    return "";
}

std::string remove_file(const recorded_file &file)
{
    parent_walk walk = walk_to_parent(file.path);
    if (!walk.why.empty()) {
        return walk.why;
    }
    std::string why = remove_in(walk.folder, walk.name, file);
    close_fd(walk.folder);
    return why;
}

// remove_folder(PATH): "" once the folder at PATH is removed, "gone",
// "not empty", or why it stays.
std::string remove_folder(const std::string &path)
{
    parent_walk walk = walk_to_parent(path);
    if (!walk.why.empty()) {
        return walk.why;
    }
    struct stat st = {};
    std::string why;
    if (fstatat(walk.folder, walk.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        why = errno == ENOENT ? "gone" : std::string("it cannot be examined: ") + error_text(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        why = std::string("it is now a ") + type_name(st.st_mode);
    } else if (unlinkat(walk.folder, walk.name.c_str(), AT_REMOVEDIR) != 0) {
        // Removing a folder that became a link in the meantime fails with
        // ENOTDIR: nothing is removed through it.
        why = errno == ENOTEMPTY || errno == EEXIST ? "not empty"
              : errno == ENOENT                     ? "gone"
                                                    : std::string("it cannot be removed: ") + error_text(errno);
    }
    close_fd(walk.folder);
    return why;
}

// report_pending(TREE, RECORD_ID): names each install that began and did
// not complete, other than the recorded one (which completed, though its
// note stayed), then drops the notes.
void report_pending(const build_tree &tree, const std::string &record_id)
{
    std::string text;
    std::string why;
    const int found = read_small_file(tree.folder, "install_pending.txt", record_size_limit, text, why);
    if (found == 1) {
        return;
    }
    std::vector<pending_install> pending;
    if (found == 0 && parse_pending(text, pending)) {
        for (const pending_install &install : pending) {
            if (install.id != record_id) {
                std::fprintf(stderr,
                             "An install into %s began and did not complete; the files it wrote are not recorded, "
                             "and stay.\n",
                             where_text(install.where).c_str());
            }
        }
    } else {
        std::fprintf(stderr,
                     "%s/install_pending.txt, the note of installs that began, is damaged (%s): an install "
                     "may have stopped part-way, and its files, which are not recorded, stay.\n",
                     tree.path.c_str(), why.empty() ? "a line is not a note of an install" : why.c_str());
    }
    if (unlinkat(tree.folder, "install_pending.txt", 0) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "Could not remove %s/install_pending.txt: %s\n", tree.path.c_str(),
                     error_text(errno).c_str());
    }
}

std::string parent_of(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

std::string name_of(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

bool uninstall(const build_tree &tree, const std::string &own_folder)
{
    const std::string record_path = tree.path + "/install_record.txt";
    std::string text;
    std::string why;
    const int found = read_small_file(tree.folder, "install_record.txt", record_size_limit, text, why);
    install_record record;
    const bool parsed = found == 0 && parse_record(text, record);
    report_pending(tree, parsed ? record.id : "");
    if (found == 1) {
        std::fprintf(stderr, "Nothing to uninstall: no install from %s has completed since the last uninstall.\n",
                     tree.path.c_str());
        return false;
    }
    std::vector<std::string> listed;
    if (!installed_files(tree, listed)) {
        return false;
    }
    if (!parsed || record.files.size() != listed.size()) {
        std::fprintf(stderr, "%s is not an install record of this project, or is damaged%s%s%s; nothing is removed.\n",
                     record_path.c_str(), why.empty() ? "" : " (", why.c_str(), why.empty() ? "" : ")");
        return false;
    }
    if (record.tree != tree.real) {
        std::fprintf(stderr,
                     "%s records an install from the build tree %s, not from this one, %s (a copy of that tree?); "
                     "nothing is removed.\n",
                     record_path.c_str(), record.tree.c_str(), tree.real.c_str());
        return false;
    }

    long kept = 0;
    std::string own;
    for (const recorded_file &file : record.files) {
        const std::string result = remove_file(file);
        if (name_of(parent_of(file.path)) == own_folder) {
            own = parent_of(file.path);
        }
        if (result == "gone") {
            std::printf("already gone: %s\n", file.path.c_str());
        } else if (result.empty()) {
            std::printf("removed %s\n", file.path.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "kept %s: %s\n", file.path.c_str(), result.c_str());
            ++kept;
        }
    }
    if (!own.empty()) {
        const std::string result = remove_folder(own);
        if (result.empty()) {
            std::printf("removed folder %s\n", own.c_str());
        } else if (result == "not empty") {
            std::printf("kept folder %s: it is not empty\n", own.c_str());
        } else if (result != "gone") {
            std::fflush(stdout);
            std::fprintf(stderr, "kept folder %s: %s\n", own.c_str(), result.c_str());
            ++kept;
        }
    }
    std::fflush(stdout);
    for (const destination &earlier : record.replaced) {
        std::fprintf(stderr,
                     "An earlier install from this build tree into %s was replaced in the record by a later "
                     "one: its files are not removed.\n",
                     where_text(earlier).c_str());
    }
    if (kept > 0) {
        std::fprintf(stderr,
                     "The uninstall is not complete (paths kept: %ld). The record %s stays; run the uninstall "
                     "again once those paths are seen to.\n",
                     kept, record_path.c_str());
        return false;
    }
    if (unlinkat(tree.folder, "install_record.txt", 0) != 0) {
        std::fprintf(stderr, "Could not remove the record %s: %s\n", record_path.c_str(), error_text(errno).c_str());
        return false;
    }
    return true;
}
