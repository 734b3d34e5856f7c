// Whole writes to POSIX file descriptors: write(2) may take fewer bytes than asked or be interrupted by a
// signal, so writing a buffer loops until all of it is written. Ranges of one file copied onto another,
// in the kernel where the two files allow it.
#pragma once

#include <cstddef>

#include "platform/win32/WinTypes.h"

namespace win32 {

// Writes all `size` bytes of `data` to `fd`, again after an interruption; false on any other error.
bool WriteAll(int fd, const void* data, std::size_t size);

// Copies up to `bytes` bytes of `from`, from byte `position` on, to `to` at its file offset, which
// advances; the offset of `from` does not move. Between regular files the kernel copies them
// (copy_file_range: on file systems that share blocks the bytes are not even copied); where it cannot
// (another kind of target, a kernel without the call, file systems it does not copy between) they go
// through a buffer here. The bytes copied: fewer than asked when `from` ends first, or when a read or a
// write failed, which sets *failed.
unsigned long long CopyRange(int from, unsigned long long position, int to, unsigned long long bytes, bool* failed);

// The descriptor behind a file handle of CreateFileW (Files.cpp); -1 for any other handle.
int DescriptorOf(HANDLE file);

}  // namespace win32
