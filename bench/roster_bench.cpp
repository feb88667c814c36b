// What exact-size roster growth costs: add_student, one realloc per
// enrolment, each after a new_student as real use would make, beside a
// doubling-capacity reference line that the roster deliberately does not use.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "class.h"
#include "student.h"

namespace {

// Frees what one run made; the record model itself never releases anything.
void release(Class *cls)
{
    for (std::int32_t i = 0; i < cls->student_count; ++i) {
        std::free(cls->students[i]);
    }
    std::free(cls->students);
    std::free(cls);
}

void add_student_exact(benchmark::State &state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    double moves = 0;
    double usable = 0;
    double mapped = 0;
    for (auto _ : state) {
        Class *cls = new_class("Chinese", 30, nullptr);
        for (std::int32_t i = 0; i < n; ++i) {
            Student **before = cls->students;
            add_student(cls, new_student("Student1", 18));
            moves += before != nullptr && before != cls->students ? 1 : 0;
        }
        state.PauseTiming();
        usable = static_cast<double>(malloc_usable_size(cls->students));
        // Bytes malloc holds in mmap'ed blocks: the roster is the only large block.
        mapped = mallinfo2().hblkhd >= static_cast<std::size_t>(n) * sizeof(Student *) ? 1 : 0;
        if (cls->student_count != n) {
            state.SkipWithError("roster did not grow");
        }
        release(cls);
        state.ResumeTiming();
    }
    state.counters["roster_bytes"] = static_cast<double>(n) * sizeof(Student *);
    state.counters["usable_bytes"] = usable;
    state.counters["moves_per_run"] = moves / static_cast<double>(state.iterations());
    state.counters["roster_mmapped"] = mapped;
}

// Reference only: a roster with spare capacity that doubles when full.
void reference_doubling(benchmark::State &state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::size_t capacity = 0;
    for (auto _ : state) {
        Class *cls = new_class("Chinese", 30, nullptr);
        capacity = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            Student *student = new_student("Student1", 18);
            if (static_cast<std::size_t>(cls->student_count) == capacity) {
                capacity = capacity == 0 ? 1 : capacity * 2;
                cls->students = static_cast<Student **>(std::realloc(cls->students, capacity * sizeof(Student *)));
            }
            cls->students[cls->student_count++] = student;
        }
        state.PauseTiming();
        release(cls);
        state.ResumeTiming();
    }
    state.counters["roster_bytes"] = static_cast<double>(capacity * sizeof(Student *));
}

}  // namespace

BENCHMARK(add_student_exact)->ArgName("n")->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(reference_doubling)->ArgName("n")->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
