// install_record: the install record's program, built with the tree and
// never installed. The install rules (cmake/install_record.cmake) run its
// begin, which takes the build tree's lock for the whole install, and its
// end; the uninstall target runs its uninstall, which takes that lock too.
//   install_record begin BUILD_DIR DESTDIR_HEX PREFIX_HEX LOCK_SECONDS   prints the id
//   install_record end BUILD_DIR ID DESTDIR_HEX PREFIX_HEX MANIFEST
//   install_record uninstall BUILD_DIR OWN_FOLDER LOCK_SECONDS
// DESTDIR and the prefix come in hex, so that no byte of theirs is read as
// CMake list syntax on the way; an empty DESTDIR is "-". Exit status 0 on success, 1 on a failure it
// has reported, 2 on a wrong command line.
#include "build_tree.h"
#include "files.h"
#include "install.h"
#include "record.h"
#include "uninstall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: install_record begin BUILD_DIR DESTDIR_HEX PREFIX_HEX LOCK_SECONDS\n"
               "       install_record end BUILD_DIR ID DESTDIR_HEX PREFIX_HEX MANIFEST\n"
               "       install_record uninstall BUILD_DIR OWN_FOLDER LOCK_SECONDS\n",
               stderr);
    return 2;
}

// empty_if_dash(ARGUMENT): an empty DESTDIR, which comes as "-".
std::string empty_if_dash(const char *argument)
{
    return std::strcmp(argument, "-") == 0 ? std::string() : std::string(argument);
}

// finished(OK): the exit status, once what was written to stdout is out.
int finished(bool ok)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("install_record: could not write to standard output\n", stderr);
        return 1;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        return usage();
    }
    const std::string command = argv[1];
    char *end = nullptr;
    const long seconds = std::strtol(argv[argc - 1], &end, 10);
    const bool timed = *end == '\0' && seconds > 0 && seconds <= 3600;
    destination where;
    if (command == "begin" && argc == 6 && timed && destination_of(empty_if_dash(argv[3]), argv[4], where)) {
        build_tree tree;
        return finished(open_build_tree(argv[2], tree) && begin_install(tree, where, static_cast<int>(seconds)));
    }
    if (command == "end" && argc == 7 && destination_of(empty_if_dash(argv[4]), argv[5], where)) {
        build_tree tree;
        return finished(open_build_tree(argv[2], tree) && end_install(tree, argv[3], where, argv[6]));
    }
    if (command == "uninstall" && argc == 5 && timed) {
        build_tree tree;
        return finished(open_build_tree(argv[2], tree) && !started_from_a_copy(tree) &&
                        lock_build_tree(tree, static_cast<int>(seconds)) && uninstall(tree, argv[3]));
    }
    return usage();
}
