// Builds one teacher, one student and one class from fixed values and prints
// the class summary. Any failure ends the run with a message and status 1
// rather than a crash or a wrong summary.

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

    errno = 0;
    print(cls);
    // Flushed here, not at exit, so that a full or closed stdout is reported.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "school_records: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}
