#include "record_name.h"

#include <cstring>

void set_record_name(char (&name)[record_name_size], const char *source)
{
    // Going through a copy keeps a rename from inside the record's own
    // buffer defined: strncpy on overlapping memory is not.
    char copy[record_name_size];
    std::strncpy(copy, source, record_name_size - 1);
    copy[record_name_size - 1] = '\0';
    std::memcpy(name, copy, sizeof name);
}
