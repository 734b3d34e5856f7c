/*
 * Fills a record that describes a sound file with its starting values and copies it field by
 * field, and builds names for files on disk. TempExtensionForFormat turns a format code into an
 * extension, and MakeUniqueFileName joins a folder, a prefix and an extension into a name not yet
 * taken.
 */
#include "interface/SoundFileInfo.h"

#include "platform/win32/Files.h"

CSoundFileInfo::CSoundFileInfo()
    : pTrackList(nullptr), dwReserved(0), dwAudioFormat(0), dwDataSize(0), dwReserved2(0), pData(nullptr),
      wChannels(2), dwBitRate(0), wSampleRate(0), dwFrames(0), dwReserved3(0), dwDuration(0), wfx{} {
    // wfx{} zeroes the whole structure, so the channel count is set again here to agree with
    // wChannels.
    wfx.nChannels = 2;
}

CSoundFileInfo::CSoundFileInfo(const CSoundFileInfo& other) : pData(nullptr) { *this = other; }

CSoundFileInfo& CSoundFileInfo::operator=(const CSoundFileInfo& other) {
    // Every field is copied as it stands, pointers included: both records then refer to the same list and
    // the same data block, as the host expects of this record.
    strFilePath = other.strFilePath;
    strWavePath = other.strWavePath;
    strTempFolder = other.strTempFolder;
    pTrackList = other.pTrackList;
    dwReserved = other.dwReserved;
    dwAudioFormat = other.dwAudioFormat;
    dwDataSize = other.dwDataSize;
    dwReserved2 = other.dwReserved2;
    pData = other.pData;
    wChannels = other.wChannels;
    dwBitRate = other.dwBitRate;
    wSampleRate = other.wSampleRate;
    dwFrames = other.dwFrames;
    dwReserved3 = other.dwReserved3;
    dwDuration = other.dwDuration;
    wfx = other.wfx;
    return *this;
}

CSoundFileInfo::~CSoundFileInfo() { ReleaseData(); }

void CSoundFileInfo::ReleaseData() {
    delete[] pData;
    pData = nullptr;
}

// Counts up from 00 until no file has the name: "C:\Temp\", "a" and "wav" give "C:\Temp/a00.wav",
// then "C:\Temp/a01.wav" once the first exists. Nothing is created here, so two calls in a row can
// give the same name.
CString MakeUniqueFileName(CString folder, CString prefix, CString extension) {
    const int length = folder.GetLength();
    if (length > 0 && (folder[length - 1] == u'\\' || folder[length - 1] == u'/')) folder = folder.Left(length - 1);
    for (unsigned n = 0;; ++n) {
        CString name;
        name.Format(u"%s/%s%02u.%s", folder.GetString(), prefix.GetString(), n, extension.GetString());
        if (!PathFileExistsW(name)) return name;
    }
}

CString TempExtensionForFormat(DWORD format, bool forSave) {
    switch (format) {
    case AF_WAV: return CString(u"wav");
    case AF_MP3: return CString(u"mp3");
    case AF_AAC: return CString(u"aac");
    case AF_M4A: return CString(u"m4a");
    case AF_WMA: return CString(u"wma");
    // Only this format depends on forSave.
    case AF_QCP: return CString(forSave ? u"qcp" : u"tmp");
    default: return CString(u"tmp");
    }
}
