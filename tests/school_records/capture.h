#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// What an action wrote while stdout and stderr went to scratch files.
struct captured_output {
    std::string unflushed_out;  // what had reached stdout's file when the action returned
    std::string out;            // stdout once flushed
    std::string err;
};

namespace capture_detail {

// Points `stream` at a temporary file until restore().
struct redirect {
    explicit redirect(FILE *captured) : stream(captured), file(std::tmpfile())
    {
        std::fflush(stream);
        saved_fd = dup(fileno(stream));
        dup2(fileno(file), fileno(stream));
    }

    std::string text() const
    {
        std::string content;
        char buffer[256];
        off_t offset = 0;
        ssize_t n = 0;
        while ((n = pread(fileno(file), buffer, sizeof buffer, offset)) > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return content;
    }

    void restore() const
    {
        std::fflush(stream);
        dup2(saved_fd, fileno(stream));
        close(saved_fd);
        std::fclose(file);
    }

    FILE *stream;
    FILE *file;
    int saved_fd;
};

}  // namespace capture_detail

// Runs `action` with stdout and stderr captured and returns what it wrote.
// The streams are back in place before this returns, so assertions made on
// the result (never inside `action`) print where GoogleTest can show them.
template <typename Action> captured_output capture_output(Action action)
{
    const capture_detail::redirect out(stdout);
    const capture_detail::redirect err(stderr);
    action();
    captured_output result{out.text(), {}, {}};
    std::fflush(stdout);
    std::fflush(stderr);
    result.out = out.text();
    result.err = err.text();
    err.restore();
    out.restore();
    return result;
}
