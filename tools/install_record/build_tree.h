// The build tree an install or uninstall works for: its folder, its lock,
// the notes it keeps, and the check that it is the tree the configure
// made, not a copy of it.
#pragma once

#include "record.h"

#include <string>
#include <vector>

struct build_tree {
    std::string path;  // as given
    std::string real;  // its real path
    int folder = -1;   // held open for the *at calls, and locked
};

// open_build_tree(PATH, OUT): whether PATH is a folder that can be opened;
// else it says why on stderr.
bool open_build_tree(const char *path, build_tree &out);

// configured_here(TREE): whether TREE is where it was configured (its
// build_tree.txt names it); else it says so on stderr. A copied or moved
// build tree still installs the files of the tree it was copied from.
bool configured_here(const build_tree &tree);

// started_from_a_copy(TREE): whether the build tool ran in a copy of TREE,
// whose uninstall target still names TREE; then it says so on stderr.
bool started_from_a_copy(const build_tree &tree);

// installed_files(TREE, OUT): OUT holds each path of TREE's
// installed_files.txt, the install's list (one path a line, below the
// prefix unless absolute); else it says why on stderr.
bool installed_files(const build_tree &tree, std::vector<std::string> &out);

// read_pending(TREE): the installs that install_pending.txt notes as
// begun; none when it is missing, or damaged, which it says on stderr.
std::vector<pending_install> read_pending(const build_tree &tree);

// lock_build_tree(TREE, SECONDS): holds TREE's lock, an exclusive flock of
// the descriptor TREE.folder (one of the folder itself, so no name in the
// tree is ever opened for it), waiting up to SECONDS for another install or
// uninstall; else it says why on stderr. The lock lasts while any process
// holds that descriptor: this one, or a child it handed it to.
bool lock_build_tree(const build_tree &tree, int seconds);
