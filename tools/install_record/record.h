// The install record, install_record.txt in the build tree: where the last
// complete install from the tree wrote and, for each file it installed, the
// file's real path and its inode as stat gives it, so that the uninstall
// removes those inodes and nothing else. The inode is named by device and
// number, and told from a later file that reused the number by its size,
// mtime and ctime (nanoseconds), which no one but root can set back. A place
// is DESTDIR and the prefix as one path; a path may hold any byte but NUL,
// so every path is spelt in hex (hex_of):
//   mutex-sum-school-records install record 5
//   tree <build tree's real path>
//   install <id>                       the install that wrote it
//   destination <place>
//   replaced <place>                   an earlier install no longer recorded
//   files <count>                      so that a record cut short is refused
//   file <device> <inode> <size> <mtime> <ctime> <real path>   one a file
// install_pending.txt holds a line "<id> <place>" for each install that
// began and has not completed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

struct recorded_file {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    std::string path;
};

// recorded_file_of(PATH, ST): the record of the file at PATH that ST shows.
recorded_file recorded_file_of(const std::string &path, const struct stat &st);
// same_file(FILE, ST): whether ST shows the inode FILE records, unchanged;
// with CTIME false, whatever its ctime, which a rename sets anew.
bool same_file(const recorded_file &file, const struct stat &st, bool ctime);

struct install_record {
    std::string tree;
    std::string id;
    std::string place;
    std::set<std::string> replaced;
    std::vector<recorded_file> files;
};

struct pending_install {
    std::string id;
    std::string place;
};

std::string record_text(const install_record &record);
// parse_record(TEXT, OUT): whether TEXT is a whole record, every line of it
// of the form above and nothing else.
bool parse_record(const std::string &text, install_record &out);
// of_another_version(TEXT): whether TEXT is the record of an earlier or later
// version of this program, whose form this one does not read.
bool of_another_version(const std::string &text);

std::string pending_text(const std::vector<pending_install> &pending);
// parse_pending(TEXT, OUT): whether every line of TEXT is a pending install.
bool parse_pending(const std::string &text, std::vector<pending_install> &out);
