// install_record: the install record's program, built with the tree and
// never installed. The install rules (cmake/install_record.cmake) run its
// begin, which takes the build tree's lock for the whole install and prints
// the install's id, and its end; the uninstall target runs its uninstall,
// which takes that lock too (the usage below). DESTDIR and the prefix come
// in hex, so that no byte of theirs is read as CMake list syntax on the
// way; an empty DESTDIR is "-". Exit status 0 on success, 1 on a failure it
// has reported, 2 on a wrong command line.
#include "build_tree.h"
#include "files.h"
#include "install.h"
#include "uninstall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    const std::string command = argc < 5 ? "" : argv[1];
    char *end = nullptr;
    const long seconds = std::strtol(argv[argc - 1], &end, 10);
    const bool timed = *end == '\0' && seconds > 0 && seconds <= 3600;
    const int at = command == "end" ? 4 : 3;  // where DESTDIR and the prefix are
    std::string destdir;
    std::string prefix;
    const bool placed = argc > at + 1 && (std::strcmp(argv[at], "-") == 0 || path_of_hex(argv[at], destdir)) &&
                        path_of_hex(argv[at + 1], prefix);
    build_tree tree;
    bool ok = false;
    if (command == "begin" && argc == 6 && timed && placed) {
        ok = open_build_tree(argv[2], tree) && begin_install(tree, destdir + prefix, static_cast<int>(seconds));
    } else if (command == "end" && argc == 7 && placed) {
        ok = open_build_tree(argv[2], tree) && end_install(tree, argv[3], destdir, prefix, argv[6]);
    } else if (command == "uninstall" && argc == 5 && timed) {
        ok = open_build_tree(argv[2], tree) && !a_copy(tree, false) &&
             lock_build_tree(tree, static_cast<int>(seconds)) && uninstall(tree, argv[3]);
    } else {
        std::fputs("usage: install_record begin BUILD_DIR DESTDIR_HEX PREFIX_HEX LOCK_SECONDS\n"
                   "       install_record end BUILD_DIR ID DESTDIR_HEX PREFIX_HEX MANIFEST\n"
                   "       install_record uninstall BUILD_DIR OWN_FOLDER LOCK_SECONDS\n",
                   stderr);
        return 2;
    }
    // The exit status, once what was written to stdout is out.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("install_record: could not write to standard output\n", stderr);
        return 1;
    }
    return ok ? 0 : 1;
}
