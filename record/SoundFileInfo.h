// The record through which host and library describe one audio file, the format codes, the window messages
// and the routine that names every temporary file.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/CString.h>
#include <sonvey/record/SonveyExport.h>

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
#define AF_FLAC 0x80000u
#define AF_OPUS 0x90000u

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

// A FLAC target's compression level, held in its dwReserved: FLAC_LEVEL(n), n from 0 (fastest) to 8
// (smallest), as the reference encoder's -0 to -8. 0, as every record starts, is level 5; any other value is
// refused (SR_BAD_PARAMETER).
#define FLAC_LEVEL(n) (0x464C0000u | static_cast<DWORD>(n))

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
    // Copies every field, pointers included: the copy and the original share one pTrackList (and one pData).
    // Neither destructor frees the list, so the host deletes it once, through one of them; clear the other's
    // pointer (or give it a list of its own) before that record is used or deleted through.
    CSoundFileInfo(const CSoundFileInfo& other);
    CSoundFileInfo& operator=(const CSoundFileInfo& other);
    ~CSoundFileInfo();

    CString strFilePath;
    CString strWavePath;
    CString strTempFolder;
    // The decoded tracks: made by GetPCMData when null, appended to otherwise; SaveFile writes the target
    // record's list. Owned by the host (no destructor frees it); a copy of the record shares it (see above).
    CTrackList* pTrackList;
    DWORD dwReserved;  // an MP3 target's MP3_RATE_* (above)
    DWORD dwAudioFormat;
    DWORD dwDataSize;
    DWORD dwReserved2;
    BYTE* pData;
    WORD wChannels;
    // The bit rate, in a unit that depends on the format and the entry:
    //   written by OpenFile: kbit/s for MP3, AAC, M4A, 3GP, Ogg, WMA and Opus files; bit/s for AMR and QCP files
    //     (snapped to an AMR mode rate); not written for WAV files (0 in a fresh record); ConvertToWave and
    //     ConvertToAAC probe the source again, through the generic converter for AF_WMA and codes no codec
    //     lists, which writes bit/s;
    //   read by SaveFile from the target record: kbit/s for AF_MP3 (LAME takes 8 to 320; 0 fails with
    //     SR_BAD_PARAMETER), AF_AAC and AF_M4A (at most 6 bits per sample and channel are used; 0 leaves the
    //     encoder's own rate); bit/s for AF_AMR (4750, 5150, 5900, 6700, 7400, 7950, 10200; any other value,
    //     0 included, gives 12200) and AF_QCP (14000: every frame at full rate; any other value: a variable
    //     rate); kbit/s for AF_OPUS (6 to 256 per channel; 0 gives 64 per channel); not read for AF_WAV;
    //   read by WaveConvert from dst: bit/s for AF_MP3, AF_AMR and AF_QCP (as above); kbit/s for AF_OPUS (as
    //     above); not read for AF_AAC and AF_M4A;
    //   read by ConvertToMP3 from dst in kbit/s, and multiplied by 1000 in place (bit/s on return);
    //   read by ConvertToAAC from dst: kbit/s for AAC and M4A targets, bit/s for AMR and QCP targets.
    // So a record that OpenFile filled from a WAV file and that is given to SaveFile as an AF_MP3 target
    // has no bit rate: set the one the target wants.
    DWORD dwBitRate;
    WORD wSampleRate;
    DWORD dwFrames;
    DWORD dwReserved3;
    DWORD dwDuration;
    WAVEFORMATEX wfx;
    // The data size in full, added after the fields above (which keep their places): a WAV file's sample
    // bytes past 4 GiB (an RF64 file) do not fit dwDataSize, which then holds 0xFFFFFFFF. Written beside
    // dwDataSize by OpenFile of WAV files (and GetPCMData where it corrects their length) and by SaveFile of
    // WAV targets; 0 in a fresh record and where only dwDataSize is written.
    unsigned long long ullDataSize;

    // Releases pData (allocated with new[]) and sets it to null; loads into tracks call this first.
    void ReleaseData();
};

// The first name "folder/prefixNN.extension" (NN from 00 upwards, wider from 100) at which nothing exists (a
// symbolic link, even a dangling one, makes a name taken). One trailing '/' or '\' on the folder is dropped
// first. Nothing is created.
SONVEY_API CString MakeUniqueFileName(CString folder, CString prefix, CString extension);
