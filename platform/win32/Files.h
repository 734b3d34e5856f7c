// File services with the Windows calling conventions, over POSIX files.
//
// Paths are wide strings; the narrow form handed to the kernel is UTF-8. Share modes and attributes have no
// meaning on POSIX and are accepted and ignored; the creation modes keep their Windows meaning.
#pragma once

#include "platform/win32/CString.h"
#include "platform/win32/Handle.h"
#include "platform/win32/MoveFile.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// Opens or creates a file. Directories cannot be opened. Returns INVALID_HANDLE_VALUE on failure. The
// creating modes go through CreateFileDescriptorW and never follow a symbolic link at the name.
WINAPI_EXPORT HANDLE CreateFileW(const CString& path, DWORD access, DWORD shareMode, void* security, DWORD creation,
                                 DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to toRead bytes; *read gets the count (0 at end of file). FALSE only on an error.
WINAPI_EXPORT BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
// Writes all bytes or fails; *written gets the count written.
WINAPI_EXPORT BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// Moves the file position; returns the low 32 bits of the new position (high part through *distanceHigh),
// or INVALID_SET_FILE_POINTER on failure.
WINAPI_EXPORT DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
WINAPI_EXPORT BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method);
// Size of an open file: low 32 bits returned, high bits through *high (if given).
WINAPI_EXPORT DWORD GetFileSize(HANDLE file, DWORD* high);
WINAPI_EXPORT BOOL GetFileSizeEx(HANDLE file, LONGLONG* size);
// The one routine through which files are created. A symbolic link at the name, dangling or not, is never
// followed. CREATE_NEW (for temporary files) fails when anything at all stands at the name. CREATE_ALWAYS
// and OPEN_ALWAYS create the file or open what stands there: a regular file (truncated by CREATE_ALWAYS),
// a character device or a FIFO with a reader (written into as they are); anything else (a link, a folder,
// a block device, a FIFO without a reader) makes them fail. Returns a blocking, close-on-exec descriptor,
// or -1.
WINAPI_EXPORT int CreateFileDescriptorW(const CString& path, DWORD access, DWORD creation);
// True when the path names a regular file (symbolic links followed). Never blocks: a FIFO, a device or a
// folder gives FALSE at once. Inputs are checked with it before they are opened.
WINAPI_EXPORT BOOL IsRegularFileW(const CString& path);
// Opens a regular file for reading without blocking on what is not one: -1 for a FIFO, a device, a folder
// or a missing file. For readers that take a descriptor (the path itself may be of any length).
WINAPI_EXPORT int OpenRegularFileW(const CString& path);
// Copies a file. An existing regular target is replaced only when the whole copy succeeded: the bytes go to
// a hidden file beside the target, which is renamed over it at the end. A character device or a FIFO with a
// reader is written into; any other kind of target is refused. With failIfExists an existing target is an
// error.
WINAPI_EXPORT BOOL CopyFileW(const CString& from, const CString& to, BOOL failIfExists);
WINAPI_EXPORT BOOL DeleteFileW(const CString& path);
WINAPI_EXPORT BOOL CreateDirectoryW(const CString& path, void* security);
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL for existing entries, INVALID_FILE_ATTRIBUTES otherwise.
WINAPI_EXPORT DWORD GetFileAttributesW(const CString& path);
// True when a file or folder of that name exists.
WINAPI_EXPORT BOOL PathFileExistsW(const CString& path);
// True when anything stands at the name, a symbolic link included even if it points nowhere: the name is
// not free to be created.
WINAPI_EXPORT BOOL PathNameTakenW(const CString& path);
