#include "class.h"

#include <cstdio>
#include <cstdlib>

Class *new_class(const char *name, std::int32_t number, Teacher *teacher)
{
    auto *cls = static_cast<Class *>(std::malloc(sizeof(Class)));
    if (cls == nullptr) {
        return nullptr;
    }
    set_record_name(cls->name, name);
    cls->number = number;
    cls->teacher = teacher;
    cls->student_count = 0;
    cls->students = nullptr;
    return cls;
}

void change_teacher(Class *cls, Teacher *teacher)
{
    cls->teacher = teacher;
}

void add_student(Class *cls, Student *student)
{
    if (cls == nullptr || student == nullptr || cls->student_count == INT32_MAX) {
        return;
    }
    const std::int32_t count = cls->student_count + 1;
    // No spare capacity: the roster is always exactly as long as the count.
    // The roster holds pointers, so sizeof of a pointer is meant here.
    const std::size_t size = static_cast<std::size_t>(count) * sizeof(Student *);  // NOLINT(bugprone-sizeof-expression)
    auto *students = static_cast<Student **>(std::realloc(cls->students, size));
    if (students == nullptr) {
        return;
    }
    students[cls->student_count] = student;
    cls->students = students;
    cls->student_count = count;
}

void print(const Class *cls)
{
    std::printf("Class Name: %s, Students: %d", cls->name, cls->student_count);
}
