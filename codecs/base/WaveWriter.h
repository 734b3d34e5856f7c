// The RIFF WAVE writer behind every PCM file the system writes itself: track files with a header, WAV files
// handed to encoders, and the WAV output of a save.
//
// Layout: "RIFF", RIFF size, "WAVE", a 16-byte "fmt " chunk (format tag always 1, then channels, rate,
// bytes per second, block alignment and bits of the given format), "data", data size, then the sample bytes
// exactly as written. Both sizes stay 0xFFFFFFFF until WriteWaveClose patches them to the data bytes and
// 36 + data bytes, after writing the pad byte that follows odd data (the RIFF size counts it). A file whose
// data is to pass the 32-bit sizes starts with the reserved header instead (a JUNK chunk of 36 bytes before
// "fmt ", the samples at byte 80) and is finished as RF64. The bytes are laid out by the RIFF unit every WAV
// reader and writer shares.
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

    // Creates (or truncates) the file and, with writeHeader non-zero, writes the 44-byte header for wfx, or
    // the 80-byte reserved one when dataBytes (the data the caller is to write) passes what the 32-bit sizes
    // hold; with writeHeader 0 the file is headerless and wfx may be null. 1, or 0 when the file cannot be
    // created or the header not written (the file is then closed).
    int WriteWaveInit(const CString& path, const WAVEFORMATEX* wfx, int writeHeader, unsigned long long dataBytes = 0);
    // Appends the bytes. 0 for a null pointer, a count of 0, a failed write, or a write that would take
    // the file's sizes past what its size fields can hold (32 bits, 64 behind the reserved header); the
    // counters then do not change.
    int WriteWaveData(const void* bytes, DWORD count);
    // Appends `count` bytes of the file `from` at byte `position` as they are, copied by the kernel where
    // the two files allow it (the bytes never pass through this process). *copied = the bytes appended,
    // which the counters count: fewer than `count` when `from` ends first. 0 for the refusals of
    // WriteWaveData and when a read or write failed; 1 otherwise, short or not.
    int WriteWaveRange(HANDLE from, unsigned long long position, DWORD count, DWORD* copied);
    // info->ullDataSize (when info is given) = the data bytes written, and info->dwDataSize the same where it
    // fits its 32 bits (0xFFFFFFFF where not); with patchSizes non-zero, and a header written, odd data gets
    // its pad byte and the size fields are patched (the ds64 chunk's where the sizes need it). Closes the file.
    // Always 1.
    int WriteWaveClose(CSoundFileInfo* info, int patchSizes);
    // Closes the file without patching anything or touching a record: for writes that are given up.
    void WriteWaveAbandon();

    HANDLE hWaveFile;
    DWORD dwDataChunkPos;
    unsigned long long ullDataBytes;
    unsigned long long ullRiffSize;

private:
    // Whether `count` more data bytes keep the size fields from wrapping.
    bool SizesTake(DWORD count) const;

    bool m_bHeaderWritten;
    bool m_bDs64Room;  // the reserved header
    DWORD m_dwBlockAlign;
};
