// Windows base types: those a host uses (BaseTypes.h) and those of the library's own code.
#pragma once

#include "platform/win32/BaseTypes.h"

using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using HMODULE = void*;
using FARPROC = void (*)();
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
