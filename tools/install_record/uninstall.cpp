#include "uninstall.h"

#include "files.h"
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// put_back(FOLDER, ASIDE, NAME, WHY): WHY, once the file set aside as ASIDE
// is NAME again; never over a file that took NAME meanwhile.
std::string put_back(int folder, const std::string &aside, const std::string &name, const std::string &why)
{
    if (renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
        return why + "; it stays as " + shown(aside) + ": " + error_text(errno);
    }
    return why;
}

// The recorded files whose ctime the uninstall itself set anew, by setting
// them aside and back, and so recorded again for the next run.
bool recorded_anew = false;

// remove_in(FOLDER, NAME, FILE): "" once the recorded FILE, NAME in FOLDER
// or set aside there by an earlier run, is removed; "gone" when nothing is
// there; else why it stays.
std::string remove_in(int folder, const std::string &name, recorded_file &file)
{
    const std::string aside = "." + name + ".uninstall";
    struct stat st = {};
    if (fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // An earlier run stopped between its rename and its unlink.
        if (!S_ISREG(st.st_mode) || !same_file(file, st, false)) {
            return "the name " + shown(aside) + ", which the uninstall sets it aside under, is taken";
        }
        return unlinkat(folder, aside.c_str(), 0) == 0 ? "" : std::string("it cannot be removed: ") + error_text(errno);
    }
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? "gone" : std::string("it cannot be examined: ") + error_text(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return std::string("it is now a ") + type_name(st.st_mode) + ", which this install did not make";
    }
    if (!same_file(file, st, true)) {
        return "it changed since it was installed";
    }
    if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0) {
        return std::string("it cannot be removed: ") + error_text(errno);
    }
    // The rename set the ctime anew; what lies at the name the uninstall
    // owns is the file just examined unless one was renamed over the
    // installed name in between.
    if (fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !same_file(file, st, false)) {
        return put_back(folder, aside, name, "it changed while it was examined");
    }
    if (unlinkat(folder, aside.c_str(), 0) != 0) {
        std::string why = put_back(folder, aside, name, std::string("it cannot be removed: ") + error_text(errno));
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(file, st, false)) {
            file = recorded_file_of(file.path, st);
            recorded_anew = true;
        }
        return why;
    }
    return "";
}

std::string remove_file(recorded_file &file)
{
    parent_walk walk = walk_to_parent(file.path, false);
    std::string why = walk.why.empty() ? remove_in(walk.folder, walk.name, file) : walk.why;
    close_fd(walk.folder);
    // A file system mounted on the way hides the file rather than removes it.
    if (why == "gone" && walk.device != file.device) {
        return "a folder on its way now lies on another file system (one mounted there?)";
    }
    return why;
}

// remove_folder(PATH): "" once the folder at PATH is removed, "gone",
// "not empty", or why it stays.
std::string remove_folder(const std::string &path)
{
    parent_walk walk = walk_to_parent(path, false);
    if (!walk.why.empty()) {
        close_fd(walk.folder);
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
                     shown(tree.path).c_str(), why.empty() ? "a line is not a note of an install" : why.c_str());
    }
    if (unlinkat(tree.folder, "install_pending.txt", 0) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "Could not remove %s/install_pending.txt: %s\n", shown(tree.path).c_str(),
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
    const std::string record_path = shown(tree.path + "/install_record.txt");
    std::string text;
    std::string why;
    const int found = read_small_file(tree.folder, "install_record.txt", record_size_limit, text, why);
    install_record record;
    const bool parsed = found == 0 && parse_record(text, record);
    report_pending(tree, parsed ? record.id : "");
    if (found == 1) {
        std::fprintf(stderr, "Nothing to uninstall: no install from %s has completed since the last uninstall.\n",
                     shown(tree.path).c_str());
        return false;
    }
    if (!parsed) {
        std::fprintf(stderr, "%s is not an install record of this project, or is damaged%s%s%s; nothing is removed.\n",
                     record_path.c_str(), why.empty() ? "" : " (", why.c_str(), why.empty() ? "" : ")");
        return false;
    }
    if (record.tree != tree.real) {
        std::fprintf(stderr,
                     "%s records an install from the build tree %s, not from this one, %s (a copy of that tree?); "
                     "nothing is removed.\n",
                     record_path.c_str(), shown(record.tree).c_str(), shown(tree.real).c_str());
        return false;
    }

    long kept = 0;
    std::string own;
    for (recorded_file &file : record.files) {
        const std::string result = remove_file(file);
        if (name_of(parent_of(file.path)) == own_folder) {
            own = parent_of(file.path);
        }
        if (result == "gone") {
            std::printf("already gone: %s\n", shown(file.path).c_str());
        } else if (result.empty()) {
            std::printf("removed %s\n", shown(file.path).c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "kept %s: %s\n", shown(file.path).c_str(), result.c_str());
            ++kept;
        }
    }
    if (!own.empty()) {
        const std::string result = remove_folder(own);
        if (result.empty()) {
            std::printf("removed folder %s\n", shown(own).c_str());
        } else if (result == "not empty") {
            std::printf("kept folder %s: it is not empty\n", shown(own).c_str());
        } else if (result != "gone") {
            std::fflush(stdout);
            std::fprintf(stderr, "kept folder %s: %s\n", shown(own).c_str(), result.c_str());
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
    std::string unwritten;
    if (kept > 0 && recorded_anew &&
        write_file_atomically(tree.folder, "install_record.txt", record_text(record), unwritten) != 0) {
        std::fprintf(stderr, "Could not record the files put back anew in %s: %s\n", record_path.c_str(),
                     unwritten.c_str());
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
