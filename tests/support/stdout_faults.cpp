/*
 * Builds the table of broken-stdout cases for a program, pairing each way of breaking stdout with
 * the exact stdout, stderr and exit status the run must give.
 */
#include "stdout_faults.h"

#include <csignal>

std::vector<stdout_fault> stdout_faults(const std::string &program, const std::string &line)
{
    const std::string prefix = program + ": write error: ";
    // The part that fits under the limit: ten bytes of the school_records summary are `Class
    // Name`.
    const std::string cut = line.substr(0, file_size_limit);
    return {
        {"full_device", stdout_mode::dev_full, {"", prefix + "No space left on device\n", 1}},
        {"closed", stdout_mode::closed, {"", prefix + "Bad file descriptor\n", 1}},
        {"broken_pipe", stdout_mode::broken_pipe, {"", "", 128 + SIGPIPE}},
        {"broken_pipe_sigpipe_ignored", stdout_mode::broken_pipe_ignored, {"", prefix + "Broken pipe\n", 1}},
        {"file_size_limit", stdout_mode::file_limit, {cut, "", 128 + SIGXFSZ}},
        {"file_size_limit_sigxfsz_ignored", stdout_mode::file_limit_ignored, {cut, prefix + "File too large\n", 1}}};
}

void PrintTo(const stdout_fault &fault, std::ostream *os)
{
    *os << fault.label;
}
