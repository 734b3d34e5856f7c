// Moving a file into place, the one file service a host calls (the program moves its staging file with it;
// the other services are in Files.h).
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/CString.h>

#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u

// Moves a file (a regular file only) to a new name. An existing target needs MOVEFILE_REPLACE_EXISTING and
// is replaced by a rename, so it stays as it was if the move fails. Between file systems the move needs
// MOVEFILE_COPY_ALLOWED and copies in the kernel as CopyFileW does, then deletes the source. A character
// device or a FIFO with a reader at the target is written into and never replaced; any other kind of
// target (a folder, a block device, a FIFO without a reader) is refused.
WINAPI_EXPORT win32::BOOL MoveFileExW(const CString& from, const CString& to, DWORD flags);
