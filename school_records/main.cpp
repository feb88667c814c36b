// Builds one teacher, one student and one class from fixed values and prints
// the class summary. Any failure ends the run with a message and status 1
// rather than a crash or a wrong summary: a failed allocation or enrolment,
// and a failed write, which the flush below catches before exit would lose
// it. Where that departs from a plain run-and-exit, README.md says so for
// users ("Behaviour under faults", and the manual page's EXIT STATUS).

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "class.h"
#include "student.h"
#include "teacher.h"

// The records live until the process ends. Holding them in globals keeps them
// reachable to the end, so leak checkers see memory in use, not lost; the
// linkage is external so that the compiler cannot drop the stores as unread.
Teacher *teacher = nullptr;
Student *student = nullptr;
Class *cls = nullptr;

namespace {

int out_of_memory(void)
{
    std::fputs("school_records: out of memory\n", stderr);
    return 1;
}

// Reports a failed write of the summary; `err` is the failing call's errno
// value, or 0 when it left none.
int write_error(int err)
{
    std::fprintf(stderr, "school_records: write error: %s\n", std::strerror(err != 0 ? err : EIO));
    return 1;
}

}  // namespace

int main(void)
{
    teacher = new_teacher("Teacher", 20, 1);
    student = new_student("Student1", 18);
    cls = new_class("Chinese", 30, teacher);
    if (teacher == nullptr || student == nullptr || cls == nullptr) {
        return out_of_memory();
    }

    add_salary(teacher, 10000);
    add_student(cls, student);
    if (cls->student_count != 1) {
        return out_of_memory();
    }

    // print's own failure (it returns nothing, but leaves the stream's error
    // flag) is the first one to report; else the flush's, which happens here,
    // not at exit, so that a full or closed stdout is reported. Each reason is
    // errno as the failing call left it.
    errno = 0;
    print(cls);
    if (std::ferror(stdout) != 0) {
        return write_error(errno);
    }
    errno = 0;
    if (std::fflush(stdout) != 0) {
        return write_error(errno);
    }
    return 0;
}
