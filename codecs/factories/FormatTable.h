// The formats the library knows, as a table a host can read: every file extension the codec objects are
// made for, the format code it names, and whether files of that format can be written. The factory that
// makes codec objects by extension reads the same table, so a host lists exactly what the library opens.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/record/SonveyExport.h>

struct SONVEY_API SAudioFormatEntry {
    const char16_t* pszExtension;  // lower case, without the dot
    DWORD dwAudioFormat;           // the AF_ code a file of this extension is opened as
    const char16_t* pszName;       // "WAV", "MP3", ...
    win32::BOOL bTarget;           // the extension a file saved in this format takes
    win32::BOOL bSaves;            // SaveFile writes this format
};

// The table, in the order of the extension table; *pnCount gets its length (when not null).
SONVEY_API const SAudioFormatEntry* GetAudioFormatTable(int* pnCount);
