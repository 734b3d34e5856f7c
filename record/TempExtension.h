// The extension of the facade's temporary output for each target format. Internal: not installed.
#pragma once

#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"

// Extension of the facade's temporary output for a target format: "wav", "mp3", "aac", "m4a", "wma", "opus", "qcp"
// (for saving only; encoding a WAV file to QCP uses "tmp") or "tmp".
CString TempExtensionForFormat(DWORD format, bool forSave);
