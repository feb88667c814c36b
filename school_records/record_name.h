#pragma once

#include <cstddef>

// Every record starts with a fixed name buffer that always holds a
// NUL-terminated string of at most record_name_size - 1 bytes.
inline constexpr std::size_t record_name_size = 50;

// Sets the record's name buffer `name` from the NUL-terminated `source`: its
// first record_name_size - 1 bytes at most, silently cut even inside a
// multi-byte character, and every byte after the copy set to NUL. The buffer
// is taken by reference with its size, so that the compiler refuses anything
// else. `source` may lie inside `name` itself; the result is then the copy of
// `source` as it was before the call. `source` must not be NULL.
void set_record_name(char (&name)[record_name_size], const char *source);
