// The record modules through their public operations, with allocation
// failures injected by link-time wrapping of malloc and realloc.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "capture.h"
#include "class.h"
#include "expected_output.h"
#include "record_sizes.h"
#include "student.h"
#include "teacher.h"

namespace {

using name_buffer = std::array<char, record_name_size>;

// Copies a fixed number of bytes, not a string, so `name` must point at a whole record buffer.
// Bytes after the terminator come along too, which lets a comparison catch leftovers there.
name_buffer buffer_of(const char *name)
{
    name_buffer buffer{};
    std::memcpy(buffer.data(), name, buffer.size());
    return buffer;
}

// `length` bytes cycling through the alphabet, so a shifted copy shows.
std::string letters(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

// "é" (two bytes) 25 times: 50 bytes, so the cut falls inside the 25th.
std::string two_byte_characters()
{
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "\xc3\xa9";
    }
    return text;
}

struct name_case {
    const char *label = "";
    std::string given;
    // At most 49 in these cases, since the last byte of the buffer is kept for the terminator.
    std::size_t kept = 0;  // bytes of `given` that the buffer keeps
};

// The buffer starts zeroed and just `kept` bytes are laid over it, so each byte after the name is
// expected to be zero, not only the first.
name_buffer expected_buffer(const name_case &c)
{
    name_buffer buffer{};
    std::memcpy(buffer.data(), c.given.data(), c.kept);
    return buffer;
}

// One of the four operations that set a name: it sets `name` on a record and
// returns the record's whole name buffer.
struct name_setter {
    const char *label;
    name_buffer (*set)(const char *name);
};

// Lambdas without captures convert to the plain function pointer in `set`, so constructors with
// different arguments fit one table.
const name_setter name_setters[] = {
    {"new_student", [](const char *name) { return buffer_of(new_student(name, 18)->name); }},
    {"new_teacher", [](const char *name) { return buffer_of(new_teacher(name, 20, 1)->name); }},
    {"new_class", [](const char *name) { return buffer_of(new_class(name, 30, nullptr)->name); }},
    // Starts from a full-length name, so every byte it should clear holds
    // something first.
    {"change_name",
     [](const char *name) {
         Student *student = new_student("ZYXWVUTSRQPONMLKJIHGFEDCBAZYXWVUTSRQPONMLKJIHGFEDCBA", 18);
         change_name(student, name);
         return buffer_of(student->name);
     }},
};

struct name_setting {
    std::string label;
    name_setter setter{};
    name_case name;
};

// GoogleTest finds this by argument-dependent lookup, and PrintToStringParamName builds the test's
// name from it. Labels must therefore be unique and hold only letters, digits and underscores.
void PrintTo(const name_setting &c, std::ostream *os)
{
    *os << c.label;
}

// Every setter with every name.
std::vector<name_setting> name_settings()
{
    // The lengths 48, 49 and 50 straddle the limit: 49 bytes still fit whole, while 50 lose the
    // last one. The two-byte case keeps 24 whole characters (48 bytes) plus the first byte of the
    // 25th, so the cut counts bytes and not characters.
    const name_case names[] = {{"empty", "", 0},
                               {"one_byte", "Q", 1},
                               {"48_bytes", letters(48), 48},
                               {"49_bytes", letters(49), 49},
                               {"50_bytes", letters(50), 49},
                               {"300_bytes", letters(300), 49},
                               {"two_byte_characters", two_byte_characters(), 49}};
    std::vector<name_setting> settings;
    for (const name_setter &setter : name_setters) {
        for (const name_case &name : names) {
            // Four setters with seven names give 28 cases, with labels such as
            // `new_class_49_bytes`.
            settings.push_back({std::string(setter.label) + "_" + name.label, setter, name});
        }
    }
    return settings;
}

class RecordName : public testing::TestWithParam<name_setting> {};

// Blocks from malloc arrive filled with 0xa5, so a constructor that leaves part of the name buffer
// unwritten fails here even when the visible string is right.
TEST_P(RecordName, FillsTheWholeBufferByTheCopyRule)
{
    const name_setting &c = GetParam();
    EXPECT_EQ(c.setter.set(c.name.given.c_str()), expected_buffer(c.name));
}

INSTANTIATE_TEST_SUITE_P(Names, RecordName, testing::ValuesIn(name_settings()), testing::PrintToStringParamName());

// The fields lie in their stated order, with the offsets and sizes that
// order gives on x86-64; code that reads the records by layout relies on it.
TEST(RecordLayout, KeepsTheStatedFieldOrder)
{
    EXPECT_EQ(offsetof(Student, name), 0U);
    EXPECT_EQ(offsetof(Student, age), 52U);
    // The eight-byte salary at 64 brings Teacher to 72 bytes, and the two pointers at 64 and 72
    // bring Class to 80. A reordered or widened field shows up in an offset or in one of these
    // totals.
    EXPECT_EQ(sizeof(Student), std::size_t{student_record_size});

    EXPECT_EQ(offsetof(Teacher, name), 0U);
    EXPECT_EQ(offsetof(Teacher, age), 52U);
    EXPECT_EQ(offsetof(Teacher, code), 56U);
    EXPECT_EQ(offsetof(Teacher, salary), 64U);
    EXPECT_EQ(sizeof(Teacher), std::size_t{teacher_record_size});

    EXPECT_EQ(offsetof(Class, name), 0U);
    EXPECT_EQ(offsetof(Class, number), 52U);
    EXPECT_EQ(offsetof(Class, student_count), 56U);
    EXPECT_EQ(offsetof(Class, teacher), 64U);
    EXPECT_EQ(offsetof(Class, students), 72U);
    EXPECT_EQ(sizeof(Class), std::size_t{class_record_size});
}

TEST(Student, KeepsItsAgeAcrossARename)
{
    Student *student = new_student("Ann", 18);
    // The age sits just behind the name, at offset 52, so an unbounded copy of 300 bytes would run
    // over it.
    change_name(student, letters(300).c_str());
    EXPECT_EQ(student->age, 18);
}

TEST(Student, RenamedFromASuffixOfItsOwnName)
{
    Student *student = new_student(letters(49).c_str(), 18);
    // Source and destination overlap: the new name begins at the fourth byte of the buffer being
    // rewritten. Clearing the buffer before copying would destroy the source. The result is 49 - 3
    // = 46 letters starting at `d`, with zeros after them.
    change_name(student, student->name + 3);
    EXPECT_EQ(buffer_of(student->name), expected_buffer({"", letters(49).substr(3), 46}));
    EXPECT_EQ(student->age, 18);
}

TEST(Student, RenamedFromItsOwnName)
{
    Student *student = new_student("Student1", 18);
    // Here source and destination are the same address, so clearing first would leave an empty
    // name.
    change_name(student, student->name);
    EXPECT_EQ(buffer_of(student->name), expected_buffer({"", "Student1", 8}));
}

TEST(Teacher, StartsWithItsValuesAndNoSalary)
{
    const Teacher *teacher = new_teacher("Teacher", 20, 1);
    EXPECT_EQ(teacher->age, 20);
    EXPECT_EQ(teacher->code, 1);
    // The constructor has to write this zero itself, because the block does not come zeroed.
    EXPECT_EQ(teacher->salary, 0);
}

struct salary_case {
    const char *label = "";
    // Applied in order to a new teacher, whose salary starts at 0.
    std::vector<std::int64_t> raises;
    std::int64_t salary = 0;
};

void PrintTo(const salary_case &c, std::ostream *os)
{
    *os << c.label;
}

class Salary : public testing::TestWithParam<salary_case> {};

TEST_P(Salary, AddsEveryRaise)
{
    Teacher *teacher = new_teacher("Teacher", 20, 1);
    for (const std::int64_t raise : GetParam().raises) {
        add_salary(teacher, raise);
    }
    EXPECT_EQ(teacher->salary, GetParam().salary);
}

// In `past_32_bits`, 2147483647 added twice gives 4294967294, more than a signed 32-bit salary
// could hold. The `2LL` makes the expected product a 64-bit one as well.
INSTANTIATE_TEST_SUITE_P(Raises, Salary,
                         testing::Values(salary_case{"none", {}, 0}, salary_case{"once", {10000}, 10000},
                                         salary_case{"twice", {10000, 10000}, 20000},
                                         salary_case{"zero", {10000, 0}, 10000},
                                         salary_case{"past_32_bits", {INT32_MAX, INT32_MAX}, 2LL * INT32_MAX},
                                         // Both ends of 64 bits wrap round, with no undefined overflow.
                                         salary_case{"past_the_top", {INT64_MAX, 1}, INT64_MIN},
                                         salary_case{"past_the_bottom", {INT64_MIN, -1}, INT64_MAX}),
                         testing::PrintToStringParamName());

// Every field but the teacher, to show that change_teacher touches nothing else.
void expect_same_apart_from_teacher(const Class &before, const Class &after)
{
    EXPECT_EQ(buffer_of(after.name), buffer_of(before.name));
    EXPECT_EQ(after.number, before.number);
    EXPECT_EQ(after.student_count, before.student_count);
    // Compares the pointer and not the entries. `before` is a shallow copy that shares the roster
    // array, so comparing entries would compare the array with itself.
    EXPECT_EQ(after.students, before.students);
}

TEST(Class, StartsEmptyWithItsValues)
{
    Teacher *teacher = new_teacher("Teacher", 20, 1);
    const Class *cls = new_class("Chinese", 30, teacher);
    EXPECT_EQ(cls->number, 30);
    EXPECT_EQ(cls->teacher, teacher);
    EXPECT_EQ(cls->student_count, 0);
    // A class has no roster array until its first enrolment.
    EXPECT_EQ(cls->students, nullptr);
}

TEST(Class, ChangesToAnotherTeacherAndToNone)
{
    Teacher *first = new_teacher("First", 40, 1);
    Teacher *second = new_teacher("Second", 50, 2);
    Class *cls = new_class("Maths", 12, first);
    // One enrolment makes the count 1 and the roster pointer non-null, so a change_teacher that
    // reset either would be noticed.
    add_student(cls, new_student("Student1", 18));
    const Class before = *cls;
    const Teacher first_before = *first;

    change_teacher(cls, second);
    EXPECT_EQ(cls->teacher, second);
    expect_same_apart_from_teacher(before, *cls);
    // Replacing a teacher must leave the old record as it was, since the class only points at it.
    EXPECT_EQ(std::memcmp(first, &first_before, sizeof(Teacher)), 0);

    change_teacher(cls, nullptr);
    EXPECT_EQ(cls->teacher, nullptr);
    expect_same_apart_from_teacher(before, *cls);
}

// Resets on both sides of a test, so a fault still armed when an assertion ends the test early
// cannot reach the next one.
class Allocation : public testing::Test {
  protected:
    void SetUp() override { alloc_fault_reset(); }
    void TearDown() override { alloc_fault_reset(); }
};

TEST_F(Allocation, EachConstructorMakesOneRecord)
{
    EXPECT_NE(new_student("S", 1), nullptr);
    // The size is read after each constructor because only the most recent call is remembered. The
    // total of three then shows that no record needs a second block.
    EXPECT_EQ(alloc_fault_last_size(), sizeof(Student));
    EXPECT_NE(new_teacher("T", 1, 1), nullptr);
    EXPECT_EQ(alloc_fault_last_size(), sizeof(Teacher));
    EXPECT_NE(new_class("C", 1, nullptr), nullptr);
    EXPECT_EQ(alloc_fault_last_size(), sizeof(Class));
    EXPECT_EQ(alloc_fault_calls(), 3);
}

TEST_F(Allocation, ConstructorsReturnNullAndPrintNothingWhenMemoryRunsOut)
{
    const Student *student = nullptr;
    const Teacher *teacher = nullptr;
    const Class *cls = nullptr;
    const captured_output output = capture_output([&] {
        // Faults are switched on and off inside the action so that they cover just the three
        // constructors. The pointers are captured by reference and checked later, once the streams
        // are back.
        alloc_fault_fail_all(true);
        student = new_student("S", 1);
        teacher = new_teacher("T", 1, 1);
        cls = new_class("C", 1, nullptr);
        alloc_fault_fail_all(false);
    });
    EXPECT_EQ(student, nullptr);
    EXPECT_EQ(teacher, nullptr);
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
}

class Roster : public Allocation {
  protected:
    // The base SetUp comes last: it resets the allocation count, so that the
    // fixture's own records are not counted against add_student.
    void SetUp() override
    {
        cls = new_class("Chinese", 30, nullptr);
        for (Student *&student : students) {
            student = new_student("Student", 18);
        }
        Allocation::SetUp();
    }

    Class *cls = nullptr;
    // All three have the same name and age, so the tests tell them apart by address alone.
    std::array<Student *, 3> students{};
};

TEST_F(Roster, IgnoresANullClassOrStudent)
{
    add_student(nullptr, students[0]);
    add_student(cls, nullptr);
    EXPECT_EQ(cls->student_count, 0);
    EXPECT_EQ(cls->students, nullptr);
    // No call at all means the null checks come before any attempt to grow the roster.
    EXPECT_EQ(alloc_fault_calls(), 0);
}

TEST_F(Roster, KeepsTheOrderOfEnrolment)
{
    for (Student *student : students) {
        add_student(cls, student);
    }
    // ASSERT stops the test here, because with a shorter roster the loop would read past its end.
    ASSERT_EQ(cls->student_count, 3);
    for (std::size_t i = 0; i < students.size(); ++i) {
        EXPECT_EQ(cls->students[i], students[i]) << "entry " << i;
    }
}

TEST_F(Roster, EnrolsTheSameStudentTwice)
{
    add_student(cls, students[1]);
    // The second enrolment is appended like any other: nothing looks for duplicates.
    add_student(cls, students[1]);
    ASSERT_EQ(cls->student_count, 2);
    EXPECT_EQ(cls->students[0], students[1]);
    EXPECT_EQ(cls->students[1], students[1]);
}

TEST_F(Roster, GrowsByExactlyOneEntryWithOneAllocationPerEnrolment)
{
    for (long n = 1; n <= 40; ++n) {
        add_student(cls, students[0]);
        ASSERT_EQ(cls->student_count, n);
        ASSERT_EQ(alloc_fault_calls(), n);
        // The n-th enrolment asks for room for n pointers: 24 bytes for the third and 320 for the
        // fortieth with eight-byte pointers. Growth by doubling would already ask for 32 at the
        // third and nothing at the fourth.
        ASSERT_EQ(alloc_fault_last_size(), static_cast<std::size_t>(n) * sizeof(Student *));
    }
}

TEST_F(Roster, AFailedGrowthChangesNothingAndTheNextOneWorks)
{
    add_student(cls, students[0]);
    add_student(cls, students[1]);
    Student **const roster = cls->students;

    // The count starts from this call, so the two earlier enrolments do not matter and the growth
    // from two entries to three fails.
    alloc_fault_fail_nth(1);
    add_student(cls, students[2]);
    EXPECT_EQ(cls->student_count, 2);
    // A failed realloc leaves the old block valid. The class must keep its old pointer, as storing
    // the null result would lose both entries.
    EXPECT_EQ(cls->students, roster);
    EXPECT_EQ(cls->students[0], students[0]);
    EXPECT_EQ(cls->students[1], students[1]);

    // The fault was used up by the failed call, so the same enrolment now succeeds without a
    // reset.
    add_student(cls, students[2]);
    ASSERT_EQ(cls->student_count, 3);
    EXPECT_EQ(cls->students[0], students[0]);
    EXPECT_EQ(cls->students[1], students[1]);
    EXPECT_EQ(cls->students[2], students[2]);
}

TEST_F(Roster, AFullRosterDoesNotGrow)
{
    // The roster is never read at the limit, so a stand-in array will do.
    std::array<Student *, 1> stand_in{students[0]};
    cls->students = stand_in.data();
    // One more student would take the count past what 32 signed bits hold. The limit must be
    // checked before growing, because this array is not from the heap and may not be passed to
    // realloc.
    cls->student_count = INT32_MAX;
    add_student(cls, students[1]);
    EXPECT_EQ(cls->student_count, INT32_MAX);
    EXPECT_EQ(cls->students, stand_in.data());
    EXPECT_EQ(stand_in[0], students[0]);
    EXPECT_EQ(alloc_fault_calls(), 0);
}

// The summary print writes for a class named `name` with `count` students:
// the program's own, tests/support/expected/school_records, for its class
// Chinese with one student, with those two in their places.
std::string summary_of(const std::string &name, int count)
{
    const std::string summary(school_records_summary);
    const std::size_t at = summary.find("Chinese");
    if (at == std::string::npos || !summary.ends_with('1')) {
        ADD_FAILURE() << "tests/support/expected/school_records names no class Chinese with one student";
        return "";
    }
    const std::size_t after = at + std::strlen("Chinese");
    return summary.substr(0, at) + name + summary.substr(after, summary.size() - 1 - after) + std::to_string(count);
}

// What printing `classes` one after another writes to stdout.
std::string printed(std::initializer_list<const Class *> classes)
{
    // Takes `out` and not `unflushed_out`, because print leaves its text in the stream's buffer.
    return capture_output([&] {
               for (const Class *cls : classes) {
                   print(cls);
               }
           })
        .out;
}

TEST(Print, ShowsAnEmptyClass)
{
    EXPECT_EQ(printed({new_class("Chinese", 30, nullptr)}), summary_of("Chinese", 0));
}

TEST(Print, RunsTwoSummariesTogether)
{
    Class *first = new_class("Maths", 12, nullptr);
    add_student(first, new_student("Student1", 18));
    EXPECT_EQ(printed({first, new_class("Art", 20, nullptr)}), summary_of("Maths", 1) + summary_of("Art", 0));
}

TEST(Print, ShowsTheFirst49BytesOfALongName)
{
    EXPECT_EQ(printed({new_class(letters(120).c_str(), 30, nullptr)}), summary_of(letters(49), 0));
}

TEST(Print, LeavesTheSummaryInTheBuffer)
{
    const Class *cls = new_class("Chinese", 30, nullptr);
    const captured_output output = capture_output([&] { print(cls); });
    EXPECT_EQ(output.unflushed_out, "");
    EXPECT_EQ(output.out, summary_of("Chinese", 0));
}

}  // namespace
