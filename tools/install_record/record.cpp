#include "record.h"

#include "files.h"

#include <cstdlib>

namespace {

constexpr const char *header = "mutex-sum-school-records install record 4";

// fields_of(LINE): LINE split at each single space; empty fields kept, as an
// empty DESTDIR is one.
std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) {
            return fields;
        }
        start = space + 1;
    }
}

// lines_of(TEXT, OUT): TEXT's lines, each ended by a newline, the last one
// too: a file cut short inside a line is not read as a shorter line.
bool lines_of(const std::string &text, std::vector<std::string> &out)
{
    out.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

bool is_id(const std::string &text)
{
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// number_of(TEXT, OUT): TEXT is a decimal number of at most 19 digits.
template <typename number> bool number_of(const std::string &text, number &out)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    out = static_cast<number>(std::strtoull(text.c_str(), nullptr, 10));
    return true;
}

std::int64_t nanoseconds(const struct timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::string destination_fields(const destination &where)
{
    return hex_of(where.destdir) + " " + hex_of(where.prefix);
}

}  // namespace

recorded_file recorded_file_of(const std::string &path, const struct stat &st)
{
    recorded_file file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = st.st_size;
    file.mtime = nanoseconds(st.st_mtim);
    file.ctime = nanoseconds(st.st_ctim);
    file.path = path;
    return file;
}

bool same_file(const recorded_file &file, const struct stat &st, bool ctime)
{
    return file.device == st.st_dev && file.inode == st.st_ino && file.size == st.st_size &&
           file.mtime == nanoseconds(st.st_mtim) && (!ctime || file.ctime == nanoseconds(st.st_ctim));
}

bool destination_of(const std::string &destdir, const std::string &prefix, destination &out)
{
    return (destdir.empty() || bytes_of_hex(destdir, out.destdir)) && bytes_of_hex(prefix, out.prefix) &&
           !out.prefix.empty() && out.prefix.front() == '/';
}

std::string record_text(const install_record &record)
{
    std::string text = std::string(header) + "\n";
    text += "tree " + hex_of(record.tree) + "\n";
    text += "install " + record.id + "\n";
    text += "destination " + destination_fields(record.where) + "\n";
    for (const destination &earlier : record.replaced) {
        text += "replaced " + destination_fields(earlier) + "\n";
    }
    text += "files " + std::to_string(record.files.size()) + "\n";
    for (const recorded_file &file : record.files) {
        text += "file " + std::to_string(file.device) + " " + std::to_string(file.inode) + " " +
                std::to_string(file.size) + " " + std::to_string(file.mtime) + " " + std::to_string(file.ctime) + " " +
                hex_of(file.path) + "\n";
    }
    return text;
}

bool parse_record(const std::string &text, install_record &out)
{
    std::vector<std::string> lines;
    if (!lines_of(text, lines) || lines.size() < 5 || lines[0] != header) {
        return false;
    }
    out = install_record{};
    std::vector<std::string> f = fields_of(lines[1]);
    if (f.size() != 2 || f[0] != "tree" || !bytes_of_hex(f[1], out.tree) || out.tree.empty()) {
        return false;
    }
    f = fields_of(lines[2]);
    if (f.size() != 2 || f[0] != "install" || !is_id(f[1])) {
        return false;
    }
    out.id = f[1];
    f = fields_of(lines[3]);
    if (f.size() != 3 || f[0] != "destination" || !destination_of(f[1], f[2], out.where)) {
        return false;
    }
    std::size_t count = 0;
    bool counted = false;
    for (std::size_t n = 4; n < lines.size(); ++n) {
        f = fields_of(lines[n]);
        if (f.size() == 3 && f[0] == "replaced" && !counted) {
            destination earlier;
            if (!destination_of(f[1], f[2], earlier)) {
                return false;
            }
            out.replaced.push_back(earlier);
        } else if (f.size() == 2 && f[0] == "files" && !counted) {
            counted = number_of(f[1], count);
        } else if (f.size() == 7 && f[0] == "file" && counted) {
            recorded_file file;
            if (!number_of(f[1], file.device) || !number_of(f[2], file.inode) || !number_of(f[3], file.size) ||
                !number_of(f[4], file.mtime) || !number_of(f[5], file.ctime) || !bytes_of_hex(f[6], file.path) ||
                file.path.front() != '/') {
                return false;
            }
            out.files.push_back(file);
        } else {
            return false;
        }
    }
    return !out.files.empty() && out.files.size() == count;
}

std::string pending_text(const std::vector<pending_install> &pending)
{
    std::string text;
    for (const pending_install &install : pending) {
        text += install.id + " " + destination_fields(install.where) + "\n";
    }
    return text;
}

bool parse_pending(const std::string &text, std::vector<pending_install> &out)
{
    std::vector<std::string> lines;
    if (!lines_of(text, lines)) {
        return false;
    }
    out.clear();
    for (const std::string &line : lines) {
        const std::vector<std::string> f = fields_of(line);
        pending_install install;
        if (f.size() != 3 || !is_id(f[0]) || !destination_of(f[1], f[2], install.where)) {
            return false;
        }
        install.id = f[0];
        out.push_back(install);
    }
    return true;
}

std::string where_text(const destination &where)
{
    return shown(where.destdir + where.prefix);
}

bool same_destination(const destination &a, const destination &b)
{
    return a.destdir == b.destdir && a.prefix == b.prefix;
}
