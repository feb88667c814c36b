#include "uninstall.h"

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// cannot(WHAT): why the last call failed, as the reason a path stays.
std::string cannot(const char *what)
{
    return std::string("it cannot be ") + what + ": " + error_text(errno);
}

// remove_in(FOLDER, NAME, FILE): "" once the recorded FILE, NAME in FOLDER
// or set aside there by an earlier run, is removed; "gone" when nothing is
// there; else why it stays.
std::string remove_in(int folder, const std::string &name, const recorded_file &file)
{
    const std::string aside = "." + name + ".uninstall";
    struct stat st = {};
    if (fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // An earlier run stopped between its rename and its unlink.
        if (!S_ISREG(st.st_mode) || !same_file(file, st, false)) {
            return "the name " + shown(aside) + ", which the uninstall sets it aside under, is taken";
        }
    } else if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? "gone" : cannot("examined");
    } else if (!S_ISREG(st.st_mode)) {
        return std::string("it is now a ") + type_name(st.st_mode) + ", which this install did not make";
    } else if (!same_file(file, st, true)) {
        return "it changed since it was installed";
    } else if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0) {
        return cannot("removed");
    } else if (fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
               !same_file(file, st, false)) {
        // The rename set the ctime anew; what lies at the name the uninstall
        // owns is the file just examined unless one was renamed over the
        // installed name in between. That one is put back, never over a
        // file that took the name meanwhile.
        const int error = renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        return "it changed while it was examined" +
               (error == 0 ? "" : "; it stays as " + shown(aside) + ": " + error_text(error));
    }
    if (unlinkat(folder, aside.c_str(), 0) != 0) {
        const std::string why = cannot("removed");
        return why + "; it stays as " + shown(aside) + " for the next run";
    }
    return "";
}

std::string remove_file(const recorded_file &file)
{
    parent_walk walk = walk_to_parent(file.path, false);
    const std::string why = walk.why.empty() ? remove_in(walk.folder, walk.name, file) : walk.why;
    close_fd(walk.folder);
    // A file system mounted on the way hides the file rather than removes it.
    return why == "gone" && walk.device != file.device
               ? "a folder on its way now lies on another file system (one mounted there?)"
               : why;
}

// remove_folder(PATH): "" once the folder at PATH is removed, "gone",
// "not empty", or why it stays.
std::string remove_folder(const std::string &path)
{
    parent_walk walk = walk_to_parent(path, false);
    struct stat st = {};
    std::string why = walk.why;
    if (why.empty() && fstatat(walk.folder, walk.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        why = errno == ENOENT ? "gone" : cannot("examined");
    } else if (why.empty() && !S_ISDIR(st.st_mode)) {
        why = std::string("it is now a ") + type_name(st.st_mode);
    } else if (why.empty() && unlinkat(walk.folder, walk.name.c_str(), AT_REMOVEDIR) != 0) {
        // Removing a folder that became a link in the meantime fails with
        // ENOTDIR: nothing is removed through it.
        why = errno == ENOTEMPTY || errno == EEXIST ? "not empty" : errno == ENOENT ? "gone" : cannot("removed");
    }
    close_fd(walk.folder);
    return why;
}

// report_pending(TREE, RECORD_ID): names each install that began and did
// not complete, other than the recorded one (which completed, though its
// note stayed), then drops the notes.
void report_pending(const build_tree &tree, const std::string &record_id)
{
    for (const pending_install &install : read_pending(tree)) {
        if (install.id != record_id) {
            std::fprintf(stderr,
                         "An install into %s began and did not complete; the files it wrote are not recorded, "
                         "and stay.\n",
                         shown(install.place).c_str());
        }
    }
    if (unlinkat(tree.folder, "install_pending.txt", 0) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "Could not remove %s/install_pending.txt: %s\n", shown(tree.path).c_str(),
                     error_text(errno).c_str());
    }
}

// say_kept(PATH, WHY): names on stderr what stays, after what stdout holds;
// the count of paths kept, 1.
long say_kept(const std::string &path, const std::string &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "kept %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

bool uninstall(const build_tree &tree, const std::string &own_folder)
{
    const std::string record_path = shown(tree.path + "/install_record.txt");
    std::string text;
    std::string why;
    const int found = read_small_file(tree.folder, "install_record.txt", text, why);
    install_record record;
    const bool parsed = found == 0 && parse_record(text, record);
    report_pending(tree, parsed ? record.id : "");
    if (found == 1) {
        std::fprintf(stderr, "Nothing to uninstall: no install from %s has completed since the last uninstall.\n",
                     shown(tree.path).c_str());
        return false;
    }
    if (!parsed && of_another_version(text)) {
        // Installing again into the same place writes this version's record
        // of the same files, which the uninstall then removes.
        std::fprintf(stderr,
                     "%s was written by another version of this program; install again from this tree into the "
                     "same place, then uninstall; nothing is removed.\n",
                     record_path.c_str());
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
    for (const recorded_file &file : record.files) {
        const std::string result = remove_file(file);
        const std::string folder = file.path.substr(0, file.path.rfind('/'));
        if (folder.substr(folder.rfind('/') + 1) == own_folder) {
            own = folder;
        }
        if (result == "gone") {
            std::printf("already gone: %s\n", shown(file.path).c_str());
        } else if (result.empty()) {
            std::printf("removed %s\n", shown(file.path).c_str());
        } else {
            kept += say_kept(shown(file.path), result);
        }
    }
    const std::string result = own.empty() ? "gone" : remove_folder(own);
    if (result.empty()) {
        std::printf("removed folder %s\n", shown(own).c_str());
    } else if (result == "not empty") {
        std::printf("kept folder %s: it is not empty\n", shown(own).c_str());
    } else if (result != "gone") {
        kept += say_kept("folder " + shown(own), result);
    }
    std::fflush(stdout);
    for (const std::string &earlier : record.replaced) {
        std::fprintf(stderr,
                     "An earlier install from this build tree into %s was replaced in the record by a later "
                     "one: its files are not removed.\n",
                     shown(earlier).c_str());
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
