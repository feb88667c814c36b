// The install rules' halves of the record (record.h), run from
// cmake/install_record.cmake, the first before CMake installs anything and
// the last after it has, in the same `cmake --install`.
#pragma once

#include "build_tree.h"

// begin_install(TREE, PLACE, SECONDS): takes the build tree's lock (waiting
// up to SECONDS), notes in install_pending.txt that an install into PLACE
// (DESTDIR and the prefix) has begun, and prints its id; a child process
// keeps the lock until end_install strikes that note or the install's
// process ends, however it ends. False, with the reason on stderr, when the
// lock or the note cannot be had, and then nothing may be installed.
bool begin_install(const build_tree &tree, const std::string &place, int seconds);

// end_install(TREE, ID, DESTDIR, PREFIX, MANIFEST): records each file of
// installed_files.txt as installed below DESTDIR and PREFIX, at its real
// path with its inode, in place of the earlier record, strikes ID from
// install_pending.txt, and clears MANIFEST, the name CMake writes its
// manifest under next. An earlier complete install into another place is
// named as replaced, here on stderr and by every later uninstall.
bool end_install(const build_tree &tree, const std::string &id, const std::string &destdir, const std::string &prefix,
                 const std::string &manifest);
