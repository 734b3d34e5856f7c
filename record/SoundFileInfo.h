// The record through which host and library describe one audio file, the format codes, the window messages
// and the routine that names every temporary file.
#pragma once

#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"
#include "record/SonveyExport.h"

class CTrackList;

// Format codes carried in CSoundFileInfo::dwAudioFormat and by codec objects.
#define AF_CONVERT 0x1u
#define AF_WAV 0xFFFFu
#define AF_MP3 0x10000u
#define AF_AMR 0x20000u
#define AF_AAC 0x30000u
#define AF_M4A 0x40000u
#define AF_OGG 0x50000u
#define AF_WMA 0x60000u
#define AF_QCP 0x70000u

// Messages to the host window. Progress is lParam out of wParam.
#define WM_IMPORT_PROGRESS (WM_USER + 900)
#define WM_IMPORT_ABORTED (WM_USER + 911)
#define WM_CONVERT_PROGRESS (WM_USER + 912)
#define WM_CONVERT_STEP (WM_USER + 2062)

// Why a call of CAudioImport failed: CAudioImport::m_nReason after the call (SR_NONE after a success), with
// CAudioImport::GetLastErrorText() in words. The codes keep their values from release to release.
enum SonveyReason {
    SR_NONE = 0,                // the call succeeded
    SR_FAILED = 1,              // none of the reasons below: the words say what was being done
    SR_NOT_FOUND = 2,           // a file or folder the call reads, or the target's folder, does not exist
    SR_NOT_READABLE = 3,        // the file is not readable as the kind its extension or format code names
    SR_UNKNOWN_EXTENSION = 4,   // no codec reads files of the path's extension (m_nErrorCode is 1)
    SR_UNSUPPORTED_TARGET = 5,  // no codec writes the target's format code (AF_OGG and AF_WMA are read only)
    SR_BAD_PARAMETER = 6,       // a record field no codec can use (an MP3 bit rate of 0, no temporary folder, ...)
    SR_NO_TRACKS = 7,           // SaveFile's target record has no tracks (dst->pTrackList is null or empty)
    SR_NO_SPACE = 8,            // a write failed for want of space on its file system
    SR_WRITE_FAILED = 9,        // the output or the target could not be written for another reason
    SR_STOPPED = 10,            // SetStopProcess stopped the call
    SR_CUT_SHORT = 11,          // the input ends before the length it gives, or a track's file before its frames
    SR_OUT_OF_MEMORY = 12,      // an allocation or a thread failed inside
};

class SONVEY_API CSoundFileInfo {
public:
    CSoundFileInfo();
    CSoundFileInfo(const CSoundFileInfo& other);
    CSoundFileInfo& operator=(const CSoundFileInfo& other);
    ~CSoundFileInfo();

    CString strFilePath;
    CString strWavePath;
    CString strTempFolder;
    CTrackList* pTrackList;
    DWORD dwReserved;
    DWORD dwAudioFormat;
    DWORD dwDataSize;
    DWORD dwReserved2;
    BYTE* pData;
    WORD wChannels;
    DWORD dwBitRate;
    WORD wSampleRate;
    DWORD dwFrames;
    DWORD dwReserved3;
    DWORD dwDuration;
    WAVEFORMATEX wfx;

    // Releases pData (allocated with new[]) and sets it to null; loads into tracks call this first.
    void ReleaseData();
};

// The first name "folder/prefixNN.extension" (NN from 00 upwards, wider from 100) at which nothing exists (a
// symbolic link, even a dangling one, makes a name taken). One trailing '/' or '\' on the folder is dropped
// first. Nothing is created.
SONVEY_API CString MakeUniqueFileName(CString folder, CString prefix, CString extension);
