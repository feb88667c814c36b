#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// Sends everything written to `stream` (stdout or stderr) into a temporary
// file for as long as the capture lives. text() shows only what has reached
// the file, so bytes still held in the stream's buffer do not appear.
struct stream_capture {
    explicit stream_capture(FILE *captured) : stream(captured), file(std::tmpfile())
    {
        std::fflush(stream);
        saved_fd = dup(fileno(stream));
        dup2(fileno(file), fileno(stream));
    }

    ~stream_capture()
    {
        std::fflush(stream);
        dup2(saved_fd, fileno(stream));
        close(saved_fd);
        std::fclose(file);
    }

    stream_capture(const stream_capture &) = delete;
    stream_capture &operator=(const stream_capture &) = delete;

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

    FILE *stream;
    FILE *file;
    int saved_fd;
};
