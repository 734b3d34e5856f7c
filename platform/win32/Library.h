// Loading libraries by their Windows names.
//
// "name.dll" maps to "libname.so" (a name without ".dll" is kept as it is). A name without a folder is
// looked for first in the plug-in folder "sonvey/" beside the library that holds this code (libsonvey.so, or
// the program it is linked into), as the package installs its plug-ins; then in that library's own folder,
// then on the dynamic loader's path. A library once loaded stays mapped until the process ends (FreeLibrary
// gives the handle back).
#pragma once

#include <string>

#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"

WINAPI_EXPORT HMODULE LoadLibraryW(const CString& name);
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE module, const char* procName);
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);

namespace win32 {
// The Linux file name for a Windows library name: "lame_enc.dll" gives "liblame_enc.so".
WINAPI_EXPORT std::string LinuxLibraryName(const std::string& windowsName);
}  // namespace win32
