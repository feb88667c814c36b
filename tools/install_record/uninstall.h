// The uninstall: removes each file of the last complete install from a build
// tree that is still the regular file it installed, with its size and hash,
// at its recorded real path, then the project's own folder once it is empty.
#pragma once

#include "build_tree.h"

// uninstall(TREE, OWN_FOLDER): names on stdout what it removed, and on
// stderr, with the reason, anything it kept: a file that changed or is now
// a link, a folder or a FIFO, one reached through a folder that is now a
// link, or one it cannot examine or remove. Each path is walked from the
// root one folder at a time by handle, and a file is unlinked in the folder
// it was hashed in once that name still names the inode hashed, so that a
// folder swapped for a link during the run steers no removal. Returns
// whether nothing was kept; the record is removed only then, to be run again
// otherwise.
bool uninstall(const build_tree &tree, const std::string &own_folder);
