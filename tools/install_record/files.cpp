#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *digits = "0123456789abcdef";

}  // namespace

std::string error_text(int error)
{
    // The GNU strerror_r, which may return a static text instead of filling
    // the buffer; strerror itself is not thread-safe.
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

std::string shown(const std::string &path)
{
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\n' || c == '\r') {
            text += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            text += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

const char *type_name(mode_t mode)
{
    return S_ISREG(mode)    ? "regular file"
           : S_ISDIR(mode)  ? "directory"
           : S_ISLNK(mode)  ? "symbolic link"
           : S_ISFIFO(mode) ? "fifo"
                            : "special file";
}

std::string hex_of(const std::string &bytes)
{
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

bool path_of_hex(const std::string &hex, std::string &out)
{
    if (hex.size() % 2 != 0 || hex.find_first_not_of(digits) != std::string::npos) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return !out.empty() && out.front() == '/' && out.find('\0') == std::string::npos;
}

bool lines_of(const std::string &text, std::vector<std::string> &out)
{
    out.clear();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

int close_fd(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

int read_small_file(int dir_fd, const char *name, std::string &out, std::string &why)
{
    const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        return 1;
    }
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = errno == ELOOP ? "it is a symbolic link" : error_text(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = std::string("it is a ") + type_name(st.st_mode) + ", not a regular file";
    }
    out.clear();
    char buffer[4096];
    for (ssize_t got = 1; why.empty() && got != 0;) {
        got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno != EINTR) {
            why = error_text(errno);
        }
        out.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        if (out.size() > (1U << 20)) {
            why = "it is larger than any such file";
        }
    }
    close_fd(fd);
    return why.empty() ? 0 : -1;
}

int write_file_atomically(int dir_fd, const std::string &name, const std::string &text, std::string &why)
{
    // Whatever lay at NAME.part goes first; where it cannot, the exclusive
    // create below fails rather than write through it.
    const std::string part = name + ".part";
    unlinkat(dir_fd, part.c_str(), 0);
    const int fd = openat(dir_fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = error_text(errno);
        return -1;
    }
    bool written = fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        written = wrote > 0 || (wrote < 0 && errno == EINTR);
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    written = written && fsync(fd) == 0;
    const int saved = errno;
    // close() reports what a full disk held back from write().
    written = (close(fd) == 0) && written;
    if (!written || renameat(dir_fd, part.c_str(), dir_fd, name.c_str()) != 0) {
        why = error_text(written ? errno : saved);
        unlinkat(dir_fd, part.c_str(), 0);
        return -1;
    }
    if (fsync(dir_fd) != 0) {
        why = error_text(errno);
        return 1;
    }
    return 0;
}

parent_walk walk_to_parent(const std::string &path, bool follow)
{
    parent_walk walk;
    walk.folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string rest = path.substr(1);
    for (int links = 0; walk.why.empty() && walk.folder >= 0;) {
        const std::size_t slash = rest.find('/');
        const bool last = slash == std::string::npos;
        const std::string name = rest.substr(0, slash);
        rest.erase(0, last ? slash : slash + 1);
        const std::string here = walk.real + "/" + name;
        struct stat st = {};
        if (name.empty() || name == "." || (name == ".." && (!follow || last))) {
            // A recorded path is a real one; a link's target may hold these.
            walk.why = follow && !last ? "" : "its path is not a plain absolute path";
        } else if (fstatat(walk.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && (errno != ENOENT || !last)) {
            walk.why = errno == ENOENT ? "gone" : "it cannot be examined: " + error_text(errno);
        } else if (S_ISLNK(st.st_mode) && follow && st.st_uid != 0 && st.st_uid != geteuid()) {
            walk.why = "on its way lies a symbolic link of another user's, " + shown(here);
        } else if (S_ISLNK(st.st_mode) && follow) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(walk.folder, name.c_str(), target, sizeof target);
            if (++links > 40 || length <= 0 || length == sizeof target) {
                walk.why = "its links on the way cannot be followed";
            } else {
                rest.insert(0, std::string(target, static_cast<std::size_t>(length)) + (last ? "" : "/"));
                if (target[0] == '/') {
                    close_fd(walk.folder);
                    walk.folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    walk.real.clear();
                }
            }
        } else if (last) {
            walk.name = name;
            break;
        } else if (S_ISLNK(st.st_mode)) {
            // Where it leads is only named: nothing is done there.
            char *real = realpath(path.c_str(), nullptr);
            walk.why = "a folder on its way is now a symbolic link" +
                       (real != nullptr ? ", which leads to " + shown(real) : "");
            std::free(real);
        } else if (!S_ISDIR(st.st_mode)) {
            walk.why = std::string("a folder on its way is now a ") + type_name(st.st_mode);
        } else {
            // A folder that became a link since it was examined is not entered.
            const int next = openat(walk.folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            walk.why = next < 0 ? "it cannot be examined: " + error_text(errno) : "";
            close_fd(walk.folder);
            walk.folder = next;
            walk.real = name == ".." ? walk.real.substr(0, walk.real.rfind('/')) : here;
        }
    }
    struct stat reached = {};
    if (fstat(walk.folder, &reached) != 0 && walk.why.empty()) {
        walk.why = "it cannot be examined: " + error_text(errno);
    }
    walk.device = reached.st_dev;
    return walk;
}
