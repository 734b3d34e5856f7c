// The record through which host and library describe one audio file, the format codes, the window messages
// and the routine that names every temporary file.
#pragma once

#include <sonvey/record/SonveyExport.h>
#include <sonvey/platform/win32/CString.h>
#include <sonvey/platform/win32/BaseTypes.h>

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

// How an MP3 target spends its bits, held in its dwReserved: MP3_RATE_CBR (0, as every record starts) keeps
// the constant bit rate of dwBitRate; MP3_RATE_VBR(q) asks for a variable rate of quality q, 0 (best) to 9,
// as lame's -V, and leaves dwBitRate unread; MP3_RATE_ABR for a variable rate about an average of
// dwBitRate. Any other value is taken as MP3_RATE_CBR; targets of other formats do not read it.
#define MP3_RATE_CBR 0u
#define MP3_RATE_VBR(q) (0x56420000u | static_cast<DWORD>(q))
#define MP3_RATE_ABR 0x41420000u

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
    DWORD dwReserved;  // an MP3 target's MP3_RATE_* (above)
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
