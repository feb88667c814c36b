#pragma once

#include <cstdint>

#include "record_name.h"
#include "student.h"
#include "teacher.h"

// A class refers to its teacher and students without owning them; it owns
// only `students`, which holds exactly `student_count` entries in order of
// enrolment and is NULL while the class is empty.
struct Class {
    char name[record_name_size];
    std::int32_t number;
    std::int32_t student_count;
    Teacher *teacher;
    Student **students;
};

// Returns a new heap Class named after `name` (cut to fit) with `number`,
// `teacher` (which may be NULL) and an empty roster, or NULL when memory runs
// out. The caller owns the record; nothing in this program releases it.
// `name` must not be NULL.
Class *new_class(const char *name, std::int32_t number, Teacher *teacher);

// Makes `teacher`, which may be NULL, the teacher of `cls`. The former teacher
// is not touched. `cls` must not be NULL.
void change_teacher(Class *cls, Teacher *teacher);

// Appends `student` to the roster of `cls`, growing it by exactly one entry.
// Does nothing when either is NULL, when the roster cannot grow, or when it
// already holds INT32_MAX entries; the old roster then stays valid. The same
// student may be enrolled more than once.
void add_student(Class *cls, Student *student);

// Writes "Class Name: <name>, Students: <count>" to stdout without a newline
// and without flushing. `cls` must not be NULL.
void print(const Class *cls);
