#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// Where the child's stdout goes.
enum class stdout_mode {
    pipe,                 // captured into process_result::out
    dev_full,             // /dev/full: every write fails with ENOSPC
    closed,               // file descriptor 1 is closed
    broken_pipe,          // a pipe with no reader, SIGPIPE at its default
    broken_pipe_ignored,  // a pipe with no reader, SIGPIPE ignored
    file_limit,           // a regular file with RLIMIT_FSIZE at file_size_limit, SIGXFSZ at its default
    file_limit_ignored,   // the same, SIGXFSZ ignored
};

// The file-size limit, in bytes, of the file_limit modes: short enough that
// either program's line is cut in the middle, so the write that meets it is
// a real short write. What reached the file is then process_result::out.
inline constexpr std::size_t file_size_limit = 10;

// How a run ended, compared whole so that a failure shows all three parts.
struct process_result {
    std::string out;
    std::string err;
    int status = 0;  // exit status, or 128 + signal number when killed

    friend bool operator==(const process_result &, const process_result &) = default;
};

void PrintTo(const process_result &result, std::ostream *os);

// Runs `argv` (argv[0] is a path, no PATH search) to completion with the
// current environment plus `extra_env` ("NAME=value" entries, which win over
// inherited ones) and stdin on /dev/null. Captures stderr, and stdout unless
// `mode` redirects it. Aborts the test program if the child cannot start.
process_result run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {},
                           stdout_mode mode = stdout_mode::pipe);
