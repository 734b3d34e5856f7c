// Code-page conversion. The "ANSI code page" is UTF-8 on this platform.
#pragma once

#include "platform/win32/CString.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

// Windows semantics: srcLen -1 means up to and including the terminating zero; a dstSize of 0 asks for the
// size needed. Returns the bytes written (or needed), 0 on failure (too small a buffer included).
WINAPI_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                                      int dstSize, const char* defaultChar, BOOL* usedDefault);
WINAPI_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                                      int dstSize);
