// Whole writes to POSIX file descriptors: write(2) may take fewer bytes than asked or be interrupted by a
// signal, so writing a buffer loops until all of it is written.
#pragma once

#include <cstddef>

namespace win32 {

// Writes all `size` bytes of `data` to `fd`, again after an interruption; false on any other error.
bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace win32
