#include "record.h"

#include "files.h"

#include <cstdlib>

namespace {

constexpr const char *family = "mutex-sum-school-records install record ";
constexpr const char *header = "mutex-sum-school-records install record 5";

// fields_of(LINE): LINE split at each single space.
std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) {
            return fields;
        }
        start = space + 1;
    }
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

// keyed(LINE, KEY, VALUE): LINE is KEY, a space and one field, VALUE.
bool keyed(const std::string &line, const char *key, std::string &value)
{
    const std::vector<std::string> f = fields_of(line);
    value = f.size() == 2 && f[0] == key ? f[1] : "";
    return !value.empty();
}

}  // namespace

recorded_file recorded_file_of(const std::string &path, const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), path};
}

bool same_file(const recorded_file &file, const struct stat &st, bool ctime)
{
    return file.device == st.st_dev && file.inode == st.st_ino && file.size == st.st_size &&
           file.mtime == nanoseconds(st.st_mtim) && (!ctime || file.ctime == nanoseconds(st.st_ctim));
}

std::string record_text(const install_record &record)
{
    std::string text = std::string(header) + "\ntree " + hex_of(record.tree) + "\ninstall " + record.id +
                       "\ndestination " + hex_of(record.place) + "\n";
    for (const std::string &earlier : record.replaced) {
        text += "replaced " + hex_of(earlier) + "\n";
    }
    text += "files " + std::to_string(record.files.size()) + "\n";
    for (const recorded_file &file : record.files) {
        text += "file " + std::to_string(file.device) + " " + std::to_string(file.inode) + " " +
                std::to_string(file.size) + " " + std::to_string(file.mtime) + " " + std::to_string(file.ctime) + " " +
                hex_of(file.path) + "\n";
    }
    return text;
}

bool of_another_version(const std::string &text)
{
    return text.rfind(family, 0) == 0 && text.rfind(std::string(header) + "\n", 0) != 0;
}

bool parse_record(const std::string &text, install_record &out)
{
    std::vector<std::string> lines;
    std::string tree;
    std::string place;
    out = install_record{};
    if (!lines_of(text, lines) || lines.size() < 5 || lines[0] != header || !keyed(lines[1], "tree", tree) ||
        !path_of_hex(tree, out.tree) || !keyed(lines[2], "install", out.id) || !is_id(out.id) ||
        !keyed(lines[3], "destination", place) || !path_of_hex(place, out.place)) {
        return false;
    }
    std::size_t count = 0;
    bool counted = false;
    for (std::size_t n = 4; n < lines.size(); ++n) {
        const std::vector<std::string> f = fields_of(lines[n]);
        recorded_file file;
        std::string field;
        if (!counted && keyed(lines[n], "replaced", field) && path_of_hex(field, place)) {
            out.replaced.insert(place);
        } else if (!counted && keyed(lines[n], "files", field) && number_of(field, count)) {
            counted = true;
        } else if (counted && f.size() == 7 && f[0] == "file" && number_of(f[1], file.device) &&
                   number_of(f[2], file.inode) && number_of(f[3], file.size) && number_of(f[4], file.mtime) &&
                   number_of(f[5], file.ctime) && path_of_hex(f[6], file.path)) {
            out.files.push_back(file);
        } else {
            return false;
        }
    }
    return counted && !out.files.empty() && out.files.size() == count;
}

std::string pending_text(const std::vector<pending_install> &pending)
{
    std::string text;
    for (const pending_install &install : pending) {
        text += install.id + " " + hex_of(install.place) + "\n";
    }
    return text;
}

bool parse_pending(const std::string &text, std::vector<pending_install> &out)
{
    std::vector<std::string> lines;
    out.clear();
    bool parsed = lines_of(text, lines);
    for (const std::string &line : lines) {
        const std::vector<std::string> f = fields_of(line);
        pending_install install;
        parsed = parsed && f.size() == 2 && is_id(f[0]) && path_of_hex(f[1], install.place);
        install.id = f[0];
        out.push_back(install);
    }
    return parsed;
}
