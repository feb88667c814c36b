#pragma once

#include <cstdint>

#include "record_name.h"

struct Student {
    char name[record_name_size];
    std::int32_t age;
};

// Returns a new heap Student named after `name` (cut to fit) with `age`, or
// NULL when memory runs out. The caller owns the record; nothing in this
// program releases it. `name` must not be NULL.
Student *new_student(const char *name, std::int32_t age);

// Renames `student` from `name` by the same rule as on creation; `age` is
// kept. `name` may point into the student's own name. Neither may be NULL.
void change_name(Student *student, const char *name);
