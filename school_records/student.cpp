/*
 * Builds and renames heap student records, both through set_record_name so that one cutting rule
 * applies.
 */
#include "student.h"

#include <cstdlib>

Student *new_student(const char *name, std::int32_t age)
{
    // malloc leaves the bytes indeterminate, so both fields must be set below.
    auto *student = static_cast<Student *>(std::malloc(sizeof(Student)));
    if (student == nullptr) {
        return nullptr;
    }
    set_record_name(student->name, name);
    student->age = age;
    return student;
}

void change_name(Student *student, const char *name)
{
    set_record_name(student->name, name);
}
