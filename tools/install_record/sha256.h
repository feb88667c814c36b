// SHA-256 (FIPS 180-4) of a file read through a descriptor, so that the
// bytes hashed are those of the file that was opened, whatever its name
// names by then.
#pragma once

#include <cstdint>
#include <string>

// sha256_of_fd(FD, SIZE, OUT): reads FD from where it stands to its end and
// sets OUT to the SHA-256 of what it read, in lower-case hex. Returns 0 when
// exactly SIZE bytes were there; 1 when the file holds more or fewer, without
// reading more than one byte past SIZE; -1 with errno set when a read failed.
int sha256_of_fd(int fd, std::int64_t size, std::string &out);
