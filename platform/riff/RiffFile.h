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

// Finishes a WAV file whose data chunk header stands at dataChunkPos and whose samples end at dataEnd
// after dataBytes bytes: the pad byte after odd data, then the data size (the true length) and the RIFF
// size (riffSize, which counts everything after its field except the pad, plus the pad; a RIFF size that
// has no room left for the pad goes without it). Stops at the first failed write and returns false then.
// Returns the pad bytes written through *pad when given.
bool FinishWaveFile(ByteFile& file, DWORD dataChunkPos, unsigned long long dataEnd, DWORD dataBytes, DWORD riffSize,
                    DWORD* pad = nullptr);

}  // namespace riff
