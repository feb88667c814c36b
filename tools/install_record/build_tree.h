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

// a_copy(TREE, INSTALLING): whether TREE, or the folder the build tool ran
// in, is a copy of the tree configured where TREE's build_tree.txt says, or
// that tree moved; then, or when INSTALLING and that file cannot be read, it
// says so on stderr. A copied or moved tree's install rules and targets
// still name the files of the tree it was copied from; the uninstall reads
// the record alone, which names its own tree.
bool a_copy(const build_tree &tree, bool installing);

// tree_file(TREE, NAME, OUT): OUT holds NAME, a file the configure wrote
// in TREE, without the newline that ends it; else it says why on stderr.
bool tree_file(const build_tree &tree, const char *name, std::string &out);

// read_pending(TREE): the installs that install_pending.txt notes as
// begun; none when it is missing, or damaged, which it says on stderr.
std::vector<pending_install> read_pending(const build_tree &tree);

// lock_build_tree(TREE, SECONDS): holds TREE's lock, an exclusive flock of
// the descriptor TREE.folder (one of the folder itself, so no name in the
// tree is ever opened for it), waiting up to SECONDS for another install or
// uninstall; else it says why on stderr. The lock lasts while any process
// holds that descriptor: this one, or a child it handed it to.
bool lock_build_tree(const build_tree &tree, int seconds);
