#include "install.h"

#include "files.h"
#include "sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// read_pending(TREE, OUT): the installs noted as begun; a damaged note is
// reported and its installs forgotten, since it can name none of them.
void read_pending(const build_tree &tree, std::vector<pending_install> &out)
{
    std::string text;
    std::string why;
    const int found = read_small_file(tree.folder, "install_pending.txt", record_size_limit, text, why);
    if (found == 0 && parse_pending(text, out)) {
        return;
    }
    out.clear();
    if (found != 1) {
        std::fprintf(stderr,
                     "%s/install_pending.txt is damaged (%s); the unfinished installs it noted are "
                     "forgotten.\n",
                     tree.path.c_str(), why.empty() ? "a line is not a note of an install" : why.c_str());
    }
}

bool write_or_say(const build_tree &tree, const char *name, const std::string &text, const char *consequence)
{
    std::string why;
    if (write_file_atomically(tree.folder, name, text, why)) {
        return true;
    }
    std::fprintf(stderr, "Could not write %s/%s: %s. %s\n", tree.path.c_str(), name, why.c_str(), consequence);
    return false;
}

bool new_id(std::string &out)
{
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return false;
    }
    out = hex_of(std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
    return true;
}

// record_file(PATH, OUT): OUT records the installed file at PATH.
bool record_file(const std::string &path, recorded_file &out)
{
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "Could not find the installed file %s: %s\n", path.c_str(), error_text(errno).c_str());
        return false;
    }
    out.path = real;
    std::free(real);
    const int fd = open(out.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st = {};
    std::string why;
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = error_text(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = std::string("it is a ") + type_name(st.st_mode);
    } else {
        out.size = st.st_size;
        const int hashed = sha256_of_fd(fd, out.size, out.sha256);
        if (hashed != 0) {
            why = hashed < 0 ? error_text(errno) : "it changed while it was read";
        }
    }
    close_fd(fd);
    if (!why.empty()) {
        std::fprintf(stderr, "Could not record the installed file %s: %s\n", out.path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// installed_paths(TREE, WHERE, OUT): the path of each file of the install's
// list, below WHERE's prefix unless absolute, below DESTDIR.
bool installed_paths(const build_tree &tree, const destination &where, std::vector<std::string> &out)
{
    std::vector<std::string> files;
    if (!installed_files(tree, files)) {
        return false;
    }
    for (const std::string &file : files) {
        out.push_back(where.destdir + (file.front() == '/' ? file : where.prefix + "/" + file));
    }
    return true;
}

}  // namespace

bool begin_install(const build_tree &tree, const destination &where)
{
    std::vector<pending_install> pending;
    read_pending(tree, pending);
    pending_install install;
    install.where = where;
    if (!new_id(install.id)) {
        std::fprintf(stderr, "Could not make an id for the install: %s. Nothing is installed.\n",
                     error_text(errno).c_str());
        return false;
    }
    pending.push_back(install);
    if (!write_or_say(tree, "install_pending.txt", pending_text(pending), "Nothing is installed.")) {
        return false;
    }
    std::printf("%s", install.id.c_str());
    return std::fflush(stdout) == 0;
}

bool end_install(const build_tree &tree, const std::string &id, const destination &where)
{
    install_record record;
    record.tree = tree.real;
    record.id = id;
    record.where = where;
    std::vector<std::string> paths;
    if (!installed_paths(tree, where, paths)) {
        return false;
    }
    for (const std::string &path : paths) {
        recorded_file file;
        if (!record_file(path, file)) {
            return false;
        }
        record.files.push_back(file);
    }

    // The record names one install; an earlier one elsewhere is named as
    // replaced, so that no uninstall forgets it without a word.
    std::string text;
    std::string why;
    install_record earlier;
    const int found = read_small_file(tree.folder, "install_record.txt", record_size_limit, text, why);
    if (found == 0 && parse_record(text, earlier) && earlier.tree == tree.real) {
        earlier.replaced.push_back(earlier.where);
        for (const destination &old : earlier.replaced) {
            bool known = same_destination(old, where);
            for (const destination &kept : record.replaced) {
                known = known || same_destination(old, kept);
            }
            if (!known) {
                record.replaced.push_back(old);
            }
        }
        if (!same_destination(earlier.where, where)) {
            std::fprintf(stderr,
                         "The record of the install into %s is replaced by this one: the uninstall will not "
                         "remove the files there, and names that place.\n",
                         where_text(earlier.where).c_str());
        }
    } else if (found != 1) {
        std::fprintf(stderr, "%s/install_record.txt was damaged or came from another build tree; it is replaced.\n",
                     tree.path.c_str());
    }
    if (!write_or_say(tree, "install_record.txt", record_text(record),
                      "The files are installed, but not recorded: the uninstall will not remove them, and the "
                      "record of an earlier install stays.")) {
        return false;
    }

    std::vector<pending_install> pending;
    read_pending(tree, pending);
    std::vector<pending_install> left;
    for (const pending_install &install : pending) {
        if (install.id != id) {
            left.push_back(install);
        }
    }
    // The record names this install, so a note left behind here is known
    // to be of a completed install.
    return write_or_say(tree, "install_pending.txt", pending_text(left),
                        "The install is recorded, and its note that it began, which stays, is read as completed.");
}
