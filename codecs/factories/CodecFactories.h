// The four factories that make codec objects by file extension or by format code.
#pragma once

#include "codecs/base/ImportAudio.h"

// "wav", "mp3"/"mp2"/"mpeg", "aac"/"3gp"/"mp4"/"m4a", "amr"/"qcp", "ogg", "wma", "flac", "opus" (letter
// case ignored); null for any other extension.
CImportAudio* CreateImporterByExtension(const CString& extension);
// For saving, encoding a WAV file and the MP3 conversion: null for codes not listed (AF_CONVERT included).
CImportAudio* CreateImporterByFormat(DWORD format);
// For conversion to WAV and to AAC: a CImportConvert for AF_WMA, AF_OPUS and for every code not listed.
CImportAudio* CreateConverterByFormat(DWORD format);
// Always a new CImportConvert.
CImportAudio* CreateAacConverter();
// Destroys a codec object made by a factory; null does nothing.
void DestroyImporter(CImportAudio* importer);
