// The file system calls of the install record, each made so that no link,
// FIFO or oversized file planted at a name can steer it: files are opened
// without following a link or waiting on a FIFO, and paths are walked one
// folder at a time by handle; and the texts they read and print.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

// error_text(ERROR): the C library's text for the errno value ERROR.
std::string error_text(int error);

// shown(PATH): PATH as a message prints it: the backslash and every control
// byte escaped C-style, so that one path reads as one line and cannot pass
// for another message.
std::string shown(const std::string &path);

// type_name(MODE): what MODE's file type is called, as stat(1) names it.
const char *type_name(mode_t mode);

// hex_of(BYTES) and path_of_hex(HEX, OUT): a path spelt in lower-case hex,
// as the record and the command line hold it, and back; path_of_hex fails
// unless HEX spells an absolute path (no NUL byte, which no path holds).
std::string hex_of(const std::string &bytes);
bool path_of_hex(const std::string &hex, std::string &out);

// lines_of(TEXT, OUT): TEXT's lines, each ended by a newline, the last one
// too: a file cut short inside a line is not read as a shorter line.
bool lines_of(const std::string &text, std::vector<std::string> &out);

// close_fd(FD): closes FD unless it is -1, and returns -1; for a
// descriptor that only was read, whose close cannot lose data.
int close_fd(int fd);

// read_small_file(DIR_FD, NAME, OUT, WHY): OUT holds the whole of the
// regular file NAME in the folder DIR_FD. Returns 0; 1 when there is no such
// entry; -1 with WHY set when it is a link, not a regular file, larger than
// any file of the record's (1 MiB), or cannot be read.
int read_small_file(int dir_fd, const char *name, std::string &out, std::string &why);

// write_file_atomically(DIR_FD, NAME, TEXT, WHY): 0 once NAME in DIR_FD
// holds TEXT, mode 0644 whatever the umask; -1 when it stays as it was; 1
// when it holds TEXT but the folder, and so the rename, could not be flushed
// to disk; WHY then says why. The text goes to NAME.part, removed first and
// made afresh (never written through what lay there), is flushed to disk
// and then renamed over NAME.
int write_file_atomically(int dir_fd, const std::string &name, const std::string &text, std::string &why);

// The walk of a path from the root, one folder at a time by handle.
struct parent_walk {
    int folder = -1;   // the folder that holds the last component; the caller closes it
    std::string name;  // that component
    std::string real;  // the folder's real path, as the walk went
    // Empty when the walk reached the folder; else "gone" when a folder on
    // the way is missing, or the reason the path cannot be trusted.
    std::string why;
    // The last folder's device, so that a file hidden by a file system
    // mounted on the way is told from one removed.
    dev_t device = 0;
};

// walk_to_parent(PATH, FOLLOW): the walk of the absolute PATH. Without
// FOLLOW, a recorded path, it follows no link and takes no "." or "..".
// With FOLLOW, a path an install has just written to, it follows a link
// (the last component too) only if root or this user made it, never one
// another user could have made to steer it to a file of theirs or root's.
parent_walk walk_to_parent(const std::string &path, bool follow);
