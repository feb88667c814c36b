#pragma once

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
};

// How a run ended, compared whole so that a failure shows all three parts.
struct process_result {
    std::string out;
    std::string err;
    int status;  // exit status, or 128 + signal number when killed

    friend bool operator==(const process_result &, const process_result &) = default;
};

void PrintTo(const process_result &result, std::ostream *os);

// Runs `argv` (argv[0] is a path, no PATH search) to completion with the
// current environment plus `extra_env` ("NAME=value" entries, which win over
// inherited ones) and stdin on /dev/null. Captures stderr, and stdout unless
// `mode` redirects it. Aborts the test program if the child cannot start.
process_result run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {},
                           stdout_mode mode = stdout_mode::pipe);
