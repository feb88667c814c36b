#include "stdout_faults.h"

#include <cerrno>

#include "fault_table.h"

namespace {

// Each stdout fault, with the errno value its write error reports.
struct stdout_setup {
    const char *name;
    stdout_mode mode;
    int err;
};

constexpr stdout_setup setups[] = {
    {"full_device", stdout_mode::dev_full, ENOSPC},
    {"closed", stdout_mode::closed, EBADF},
    {"broken_pipe", stdout_mode::broken_pipe, EPIPE},
    {"broken_pipe_sigpipe_ignored", stdout_mode::broken_pipe_ignored, EPIPE},
    {"file_size_limit", stdout_mode::file_limit, EFBIG},
    {"file_size_limit_sigxfsz_ignored", stdout_mode::file_limit_ignored, EFBIG},
};

}  // namespace

std::vector<stdout_fault> stdout_faults(const std::string &program, const std::string &output)
{
    std::vector<stdout_fault> faults;
    for (const stdout_setup &setup : setups) {
        faults.push_back(
            {setup.name, setup.mode, expected_result(fault_row_for(program, setup.name), output, setup.err)});
    }
    return faults;
}

std::vector<std::string> stdout_fault_names()
{
    std::vector<std::string> names;
    for (const stdout_setup &setup : setups) {
        names.emplace_back(setup.name);
    }
    return names;
}

void PrintTo(const stdout_fault &fault, std::ostream *os)
{
    *os << fault.label;
}
