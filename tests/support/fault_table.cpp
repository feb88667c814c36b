#include "fault_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expected_output.h"

namespace {

constexpr std::string_view table_name = "tests/support/faults.tsv";
constexpr std::string_view reason = "<reason>";

[[noreturn]] void malformed(std::size_t line, const char *why)
{
    std::fprintf(stderr, "%.*s line %zu: %s\n", static_cast<int>(table_name.size()), table_name.data(), line, why);
    std::abort();
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

fault_row parse(const std::string &text, std::size_t line)
{
    const std::vector<std::string> fields = split(text, '\t');
    if (fields.size() != 6) {
        malformed(line, "a row has six fields separated by tabs");
    }
    fault_row row{fields[0], fields[1], split(fields[2], ' '), fields[3], fields[4] == "-" ? "" : fields[4], 0};
    if (row.out != "all" && row.out != "none" && row.out != "lost" && row.out != "part") {
        malformed(line, "stdout is all, none, lost or part");
    }
    const std::size_t at = row.message.find(reason);
    if (at != std::string::npos && at + reason.size() != row.message.size()) {
        malformed(line, "<reason> stands only at the end of a message");
    }
    char *end = nullptr;
    row.status = static_cast<int>(std::strtol(fields[5].c_str(), &end, 10));
    if (fields[5].empty() || *end != '\0') {
        malformed(line, "the exit status is a number");
    }
    return row;
}

}  // namespace

std::vector<fault_row> fault_rows(std::string_view program)
{
    std::vector<fault_row> rows;
    const std::vector<std::string> lines = split(fault_table_text, '\n');
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n][0] == '#') {
            continue;
        }
        fault_row row = parse(lines[n], n + 1);
        if (row.program == program) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

fault_row fault_row_for(std::string_view program, std::string_view how)
{
    for (fault_row &row : fault_rows(program)) {
        if (std::find(row.hows.begin(), row.hows.end(), how) != row.hows.end()) {
            return row;
        }
    }
    std::fprintf(stderr, "%.*s: no row of %.*s is made by %.*s\n", static_cast<int>(table_name.size()),
                 table_name.data(), static_cast<int>(program.size()), program.data(), static_cast<int>(how.size()),
                 how.data());
    std::abort();
}

process_result expected_result(const fault_row &row, std::string_view output, int err)
{
    process_result result{"", row.message, row.status};
    if (row.out == "all") {
        result.out = output;
    } else if (row.out == "part") {
        result.out = output.substr(0, file_size_limit);
    }
    if (result.err.ends_with(reason)) {
        // The tests run on one thread.
        result.err.replace(result.err.size() - reason.size(), reason.size(),
                           std::strerror(err));  // NOLINT(concurrency-mt-unsafe)
    }
    if (!result.err.empty()) {
        result.err += '\n';
    }
    return result;
}

std::vector<std::string> unknown_hows(std::string_view program, const std::vector<std::string> &known)
{
    std::vector<std::string> unknown;
    for (const fault_row &row : fault_rows(program)) {
        for (const std::string &how : row.hows) {
            if (std::find(known.begin(), known.end(), how) == known.end()) {
                unknown.push_back(how);
            }
        }
    }
    return unknown;
}
