// The RIFF WAVE writer behind every PCM file the system writes itself: track files with a header, WAV files
// handed to encoders, and the WAV output of a save.
//
// Layout: "RIFF", RIFF size, "WAVE", a 16-byte "fmt " chunk (format tag always 1, then channels, rate,
// bytes per second, block alignment and bits of the given format), "data", data size, then the sample bytes
// exactly as written. Both sizes stay 0xFFFFFFFF until WriteWaveClose patches them to the data bytes and
// 36 + data bytes, after writing the pad byte that follows odd data (the RIFF size counts it). The bytes are
// laid out by the RIFF unit every WAV reader and writer shares.
//
// Use: WriteWaveInit, any number of WriteWaveData, WriteWaveClose. One file at a time; a file still open
// when the writer is destroyed is closed.
#pragma once

#include "platform/win32/WinTypes.h"
#include "record/SoundFileInfo.h"

class CWaveWriter {
public:
    CWaveWriter();
    ~CWaveWriter();
    CWaveWriter(const CWaveWriter&) = delete;
    CWaveWriter& operator=(const CWaveWriter&) = delete;

    // Creates (or truncates) the file and, with writeHeader non-zero, writes the 44-byte header for wfx;
    // with writeHeader 0 the file is headerless and wfx may be null. 1, or 0 when the file cannot be
    // created or the header not written (the file is then closed).
    int WriteWaveInit(const CString& path, const WAVEFORMATEX* wfx, int writeHeader);
    // Appends the bytes. 0 for a null pointer, a count of 0, a failed write, or a write that would take
    // the file's sizes past what the 32-bit size fields can hold; the counters then do not change.
    int WriteWaveData(const void* bytes, DWORD count);
    // Appends `count` bytes of the file `from` at byte `position` as they are, copied by the kernel where
    // the two files allow it (the bytes never pass through this process). *copied = the bytes appended,
    // which the counters count: fewer than `count` when `from` ends first. 0 for the refusals of
    // WriteWaveData and when a read or write failed; 1 otherwise, short or not.
    int WriteWaveRange(HANDLE from, unsigned long long position, DWORD count, DWORD* copied);
    // info->dwDataSize (when info is given) = the data bytes written; with patchSizes non-zero, and a header
    // written, odd data gets its pad byte and the two size fields are patched. Closes the file. Always 1.
    int WriteWaveClose(CSoundFileInfo* info, int patchSizes);
    // Closes the file without patching anything or touching a record: for writes that are given up.
    void WriteWaveAbandon();

    HANDLE hWaveFile;
    DWORD dwDataChunkPos;
    DWORD dwDataBytes;
    DWORD dwRiffSize;

private:
    // Whether `count` more data bytes keep both 32-bit size fields from wrapping.
    bool SizesTake(DWORD count) const;

    bool m_bHeaderWritten;
};
