/* The least a program can do to print school_records' line: the same four
 * allocations and the same output, nothing else. The yardstick for the
 * instructions school_records spends from exec to exit. Not shipped. */

#include <stdio.h>
#include <stdlib.h>

/* 72, 56 and 80 bytes are sizeof(Teacher), sizeof(Student) and sizeof(Class)
 * on x86-64, so the heap sees the same requests as in school_records. */
int main(void)
{
    void *teacher = malloc(72);
    void *student = malloc(56);
    char *class_record = malloc(80);
    void **roster = realloc(NULL, sizeof(void *));
    if (teacher == NULL || student == NULL || class_record == NULL || roster == NULL) {
        return 1;
    }
    roster[0] = student;
    printf("Class Name: %s, Students: %d", "Chinese", 1);
    return fflush(stdout) != 0;
}
