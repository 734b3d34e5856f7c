// The Windows names of this platform that a host uses, in one include: the base types and the wave-format
// record, the wide string, the host window with its message pump and run-time class information, and the
// file move. The library's other Windows services are its own.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/CString.h>
#include <sonvey/platform/win32/MoveFile.h>
#include <sonvey/platform/win32/RuntimeClass.h>
#include <sonvey/platform/win32/Window.h>
