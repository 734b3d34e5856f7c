#include "record/SoundFileInfo.h"

#include "platform/win32/Files.h"
#include "platform/win32/NameRuns.h"

CSoundFileInfo::CSoundFileInfo()
    : pTrackList(nullptr),
      dwReserved(0),
      dwAudioFormat(0),
      dwDataSize(0),
      dwReserved2(0),
      pData(nullptr),
      wChannels(2),
      dwBitRate(0),
      wSampleRate(0),
      dwFrames(0),
      dwReserved3(0),
      dwDuration(0),
      wfx{},
      ullDataSize(0) {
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
    ullDataSize = other.ullDataSize;
    return *this;
}

CSoundFileInfo::~CSoundFileInfo() { ReleaseData(); }

void CSoundFileInfo::ReleaseData() {
    delete[] pData;
    pData = nullptr;
}

CString MakeUniqueFileName(CString folder, CString prefix, CString extension) {
    const int length = folder.GetLength();
    if (length > 0 && (folder[length - 1] == u'\\' || folder[length - 1] == u'/')) folder = folder.Left(length - 1);
    // A run of names in a folder that nothing else has changed since its last name was created resumes at
    // that name: the names below were all taken then and still are, so the n-th name of a run costs one
    // look, not n. The name found is still checked here.
    const std::string folderKey = folder.ToUtf8(), prefixKey = prefix.ToUtf8(), extensionKey = extension.ToUtf8();
    for (unsigned n = win32::NameRuns::Resume(folderKey, prefixKey, extensionKey);; ++n) {
        CString name;
        name.Format(u"%s/%s%02u.%s", folder.GetString(), prefix.GetString(), n, extension.GetString());
        // Any entry makes the name taken, a symbolic link that points nowhere included: creating the file
        // would otherwise write wherever the link points.
        if (!PathNameTakenW(name)) {
            win32::NameRuns::Found(folderKey, prefixKey, extensionKey, n, name.ToUtf8());
            return name;
        }
    }
}
