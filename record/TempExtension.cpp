/*
 * Chooses the extension by a plain switch on the format code; codes without a case of their own,
 * AF_AMR and AF_OGG among them, get "tmp".
 */
#include "record/TempExtension.h"

#include "record/SoundFileInfo.h"

CString TempExtensionForFormat(DWORD format, bool forSave) {
    switch (format) {
    case AF_WAV: return CString(u"wav");
    case AF_MP3: return CString(u"mp3");
    case AF_AAC: return CString(u"aac");
    case AF_M4A: return CString(u"m4a");
    case AF_WMA: return CString(u"wma");
    case AF_FLAC: return CString(u"flac");
    case AF_OPUS: return CString(u"opus");
    case AF_QCP: return CString(forSave ? u"qcp" : u"tmp");
    default: return CString(u"tmp");
    }
}
