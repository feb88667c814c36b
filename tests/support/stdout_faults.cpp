#include "stdout_faults.h"

std::vector<stdout_fault> stdout_faults(const std::string &program)
{
    const std::string prefix = program + ": write error: ";
    return {{"full_device", stdout_mode::dev_full, prefix + "No space left on device\n"},
            {"closed", stdout_mode::closed, prefix + "Bad file descriptor\n"}};
}

std::string stdout_fault_name(const testing::TestParamInfo<stdout_fault> &param_info)
{
    return param_info.param.label;
}

void PrintTo(const stdout_fault &fault, std::ostream *os)
{
    *os << fault.label;
}
