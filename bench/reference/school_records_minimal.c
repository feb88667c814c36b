/* The least a program can do to print school_records' line: the same four
 * allocations and the same output, nothing else. The yardstick for the
 * instructions school_records spends from exec to exit. Not shipped. */

#include <stdio.h>
#include <stdlib.h>

#include "../../tests/support/record_sizes.h"

int main(void)
{
    void *teacher = malloc(teacher_record_size);
    void *student = malloc(student_record_size);
    char *class_record = malloc(class_record_size);
    void **roster = realloc(NULL, sizeof(void *));
    if (teacher == NULL || student == NULL || class_record == NULL || roster == NULL) {
        return 1;
    }
    roster[0] = student;
    printf("Class Name: %s, Students: %d", "Chinese", 1);
    return fflush(stdout) != 0;
}
