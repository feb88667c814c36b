// The uninstall: removes each inode that the last complete install from a
// build tree recorded, while it is still unchanged at its recorded real
// path, then the project's own folder once it is empty.
#pragma once

#include "build_tree.h"

// uninstall(TREE, OWN_FOLDER): names on stdout what it removed, and on
// stderr, with the reason, anything it kept: a file that changed or is now
// a link, a folder or a FIFO, one reached through a folder that is now a
// link or on another file system, or one it cannot examine or remove. Each
// path is walked from the root one folder at a time by handle; the file is
// then renamed aside, under a name of the uninstall's own in the same
// folder, examined there and unlinked only if it is the recorded inode (else
// put back), so that neither a folder swapped for a link nor a file renamed
// over the name during the run steers a removal. A run finds a file that
// an earlier one left aside, killed or failed before its unlink. Returns
// whether nothing was kept; the record is removed only then, to be run
// again otherwise.
bool uninstall(const build_tree &tree, const std::string &own_folder);
