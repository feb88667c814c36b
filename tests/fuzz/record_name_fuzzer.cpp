// libFuzzer target: the record-name rule against a plain model of it, on a
// bare buffer and on a rename from inside the student's own name.
//
// Input: byte 0 picks the offset of the rename source inside the name; the
// rest, up to its first NUL, is the name.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record_name.h"
#include "student.h"

namespace {

using name_buffer = std::array<char, record_name_size>;

// The rule written out byte by byte: at most 49 bytes up to the string's end,
// NUL everywhere after.
name_buffer model(const char *source)
{
    name_buffer expected{};
    for (std::size_t i = 0; i + 1 < record_name_size && source[i] != '\0'; ++i) {
        expected[i] = source[i];
    }
    return expected;
}

void require_equal(const char *actual, const name_buffer &expected)
{
    if (std::memcmp(actual, expected.data(), record_name_size) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t offset = data[0] % record_name_size;
    const std::string given(reinterpret_cast<const char *>(data + 1), size - 1);

    char name[record_name_size];
    std::memset(name, 0xa5, sizeof name);
    set_record_name(name, given.c_str());
    require_equal(name, model(given.c_str()));

    Student student{};
    std::memcpy(student.name, name, sizeof name);
    student.age = 17;
    const name_buffer expected = model(student.name + offset);
    change_name(&student, student.name + offset);
    require_equal(student.name, expected);
    if (student.age != 17) {
        std::abort();
    }
    return 0;
}
