#pragma once

#include <cstdint>

#include "record_name.h"

struct Teacher {
    char name[record_name_size];
    std::int32_t age;
    std::int32_t code;
    std::int64_t salary;
};

// Returns a new heap Teacher named after `name` (cut to fit) with `age`,
// `code` and a salary of 0, or NULL when memory runs out. The caller owns the
// record; nothing in this program releases it. `name` must not be NULL.
Teacher *new_teacher(const char *name, std::int32_t age, std::int32_t code);

// Adds `amount` to the salary of `teacher`, which must not be NULL. No sign
// or range check: a sum past the 64-bit range wraps around.
void add_salary(Teacher *teacher, std::int64_t amount);
