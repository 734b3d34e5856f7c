// Random access to the bytes of a RIFF file as its reader or writer holds it (a file handle or a C stream),
// and the end of a WAV file: the pad byte after odd data and the patch of both size fields.
#pragma once

#include <cstdio>

#include "platform/win32/WinTypes.h"

namespace riff {

class ByteFile {
public:
    virtual ~ByteFile() = default;
    // Exactly n bytes at `position`; false when fewer are there or the read fails.
    virtual bool ReadAt(unsigned long long position, void* out, DWORD n) = 0;
    virtual bool WriteAt(unsigned long long position, const void* data, DWORD n) = 0;
    // The file's length; false when it cannot be told.
    virtual bool Length(unsigned long long* length) = 0;
};

// A file handle of the file services.
class HandleFile final : public ByteFile {
public:
    explicit HandleFile(HANDLE file) : m_hFile(file) {}
    bool ReadAt(unsigned long long position, void* out, DWORD n) override;
    bool WriteAt(unsigned long long position, const void* data, DWORD n) override;
    bool Length(unsigned long long* length) override;

private:
    HANDLE m_hFile;
};

// A C stream. Reads and writes that follow each other do not move the stream, so a reader can go on
// reading sequentially from where the last call ended (the stream may then also be a pipe).
class StdioFile final : public ByteFile {
public:
    explicit StdioFile(std::FILE* file);
    bool ReadAt(unsigned long long position, void* out, DWORD n) override;
    bool WriteAt(unsigned long long position, const void* data, DWORD n) override;
    bool Length(unsigned long long* length) override;

private:
    bool MoveTo(unsigned long long position);

    std::FILE* m_pFile;
    unsigned long long m_ullPosition = 0;
    bool m_bPositionKnown;
};

// Where a WAV file's samples are and what its sizes count, for FinishWaveFile.
struct WaveEnd {
    unsigned long long dataChunkPos = 0;  // the data chunk's header
    unsigned long long dataEnd = 0;       // the byte after the samples
    unsigned long long dataBytes = 0;
    unsigned long long riffSize = 0;  // everything after the RIFF size field except the pad
    // The header is the reserved one (its JUNK chunk at byte 12 may become the ds64 chunk), and the frames the
    // ds64 chunk counts.
    bool ds64Room = false;
    unsigned long long frames = 0;
};

// Finishes a WAV file: the pad byte after odd data, then the data size (the true length) and the RIFF size
// (with the pad). Sizes that pass the 32-bit fields make a reserved header RF64 (the ds64 chunk in place of
// the JUNK chunk, both 32-bit fields 0xFFFFFFFF); without the reserved header they are refused (false, nothing
// written). A canonical RIFF size that has no room left for the pad goes without it. Stops at the first
// failed write and returns false then. Returns the pad bytes written through *pad when given.
bool FinishWaveFile(ByteFile& file, const WaveEnd& end, DWORD* pad = nullptr);

}  // namespace riff
