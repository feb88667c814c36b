/* The sizes of the three records on x86-64, as their field order lays them
 * out: the layout test holds the records to them, and the minimal C
 * yardstick asks malloc for the same sizes, so that the heap sees the
 * requests school_records makes. C and C++ alike. */
#ifndef RECORD_SIZES_H
#define RECORD_SIZES_H

enum { student_record_size = 56, teacher_record_size = 72, class_record_size = 80 };

#endif
