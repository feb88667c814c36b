// The two install rules' halves of the record (record.h), run from
// cmake/install_record.cmake while the install holds the build tree's lock.
#pragma once

#include "build_tree.h"
#include "record.h"

// begin_install(TREE, WHERE): notes in install_pending.txt that an install
// into WHERE has begun and prints its id; false, with the reason on stderr,
// when the note cannot be written, and then nothing may be installed.
bool begin_install(const build_tree &tree, const destination &where);

// end_install(TREE, ID, WHERE): records each file of installed_files.txt as
// installed into WHERE, at its real path with its size and hash, in place of
// the earlier record, and strikes ID from install_pending.txt. An earlier
// complete install into another place is named as replaced, here on stderr
// and by every later uninstall.
bool end_install(const build_tree &tree, const std::string &id, const destination &where);
