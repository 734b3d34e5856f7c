// Modal message boxes. There is no desktop here: the text goes to a handler the host may install; the
// default handler writes "caption: text" as one line to standard error and answers IDOK at once.
#pragma once

#include "platform/win32/WinTypes.h"

#define MB_OK 0x0u
#define MB_ICONERROR 0x10u
#define MB_ICONWARNING 0x30u
#define MB_ICONINFORMATION 0x40u
#define IDOK 1
#define IDCANCEL 2

using MessageBoxHandler = int (*)(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

WINAPI_EXPORT int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);
// Installs a handler (null restores the default) and returns the previous one.
WINAPI_EXPORT MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
