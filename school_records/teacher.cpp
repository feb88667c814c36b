/*
 * Builds heap teacher records with a zero salary, which add_salary then adjusts in place.
 */
#include "teacher.h"

#include <cstdlib>

Teacher *new_teacher(const char *name, std::int32_t age, std::int32_t code)
{
    auto *teacher = static_cast<Teacher *>(std::malloc(sizeof(Teacher)));
    if (teacher == nullptr) {
        return nullptr;
    }
    set_record_name(teacher->name, name);
    teacher->age = age;
    teacher->code = code;
    // malloc does not clear memory; without this, add_salary would start from an indeterminate
    // value.
    teacher->salary = 0;
    return teacher;
}

void add_salary(Teacher *teacher, std::int64_t amount)
{
    // Unsigned arithmetic wraps where a signed overflow would be undefined.
    const auto sum = static_cast<std::uint64_t>(teacher->salary) + static_cast<std::uint64_t>(amount);
    // A negative amount subtracts through the same wrap: 100 plus -30 gives 70.
    teacher->salary = static_cast<std::int64_t>(sum);
}
