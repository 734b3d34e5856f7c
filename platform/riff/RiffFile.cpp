/*
 * Gives handles and C streams the same positioned reads and writes, and uses them to complete a
 * WAV header once the samples are written. A transfer counts as successful only when every byte
 * asked for was moved. HandleFile seeks before each transfer, while StdioFile tracks the stream's
 * offset and seeks only when the position differs. FinishWaveFile decides between RIFF and RF64
 * before its first write, then writes the pad and patches the size fields.
 */
#include "platform/riff/RiffFile.h"

#include <sys/types.h>

#include "platform/riff/LittleEndian.h"
#include "platform/riff/RiffHeader.h"
#include "platform/win32/Files.h"

namespace riff {

bool HandleFile::ReadAt(unsigned long long position, void* out, DWORD n) {
    // A larger position would turn negative in the signed 64-bit offset.
    if (position > 0x7FFFFFFFFFFFFFFFull ||
        !SetFilePointerEx(m_hFile, static_cast<LONGLONG>(position), nullptr, FILE_BEGIN))
        return false;
    DWORD got = 0;
    // ReadFile also succeeds at the end of the file with fewer bytes, hence the count is compared.
    return ReadFile(m_hFile, out, n, &got, nullptr) && got == n;
}

bool HandleFile::WriteAt(unsigned long long position, const void* data, DWORD n) {
    if (position > 0x7FFFFFFFFFFFFFFFull ||
        !SetFilePointerEx(m_hFile, static_cast<LONGLONG>(position), nullptr, FILE_BEGIN))
        return false;
    DWORD written = 0;
    return WriteFile(m_hFile, data, n, &written, nullptr) && written == n;
}

bool HandleFile::Length(unsigned long long* length) {
    LONGLONG size = 0;
    if (!GetFileSizeEx(m_hFile, &size) || size < 0) return false;
    *length = static_cast<unsigned long long>(size);
    return true;
}

// The stream may be handed over part-way through; its current offset is where tracking starts.
StdioFile::StdioFile(std::FILE* file) : m_pFile(file) {
    const off_t at = ftello(file);
    m_bPositionKnown = at >= 0;
    if (m_bPositionKnown) m_ullPosition = static_cast<unsigned long long>(at);
}

bool StdioFile::MoveTo(unsigned long long position) {
    // This relies on nothing else moving the stream while the object is in use, or the tracked
    // offset would be stale.
    if (m_bPositionKnown && position == m_ullPosition) return true;
    if (position > 0x7FFFFFFFFFFFFFFFull || fseeko(m_pFile, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    m_ullPosition = position;
    m_bPositionKnown = true;
    return true;
}

bool StdioFile::ReadAt(unsigned long long position, void* out, DWORD n) {
    if (!MoveTo(position)) return false;
    const std::size_t got = std::fread(out, 1, n, m_pFile);
    // A short read moves the stream too, so the offset grows by what was really read.
    m_ullPosition += got;
    return got == n;
}

bool StdioFile::WriteAt(unsigned long long position, const void* data, DWORD n) {
    if (!MoveTo(position)) return false;
    const std::size_t written = std::fwrite(data, 1, n, m_pFile);
    m_ullPosition += written;
    return written == n;
}

bool StdioFile::Length(unsigned long long* length) {
    const off_t at = ftello(m_pFile);
    if (at < 0 || fseeko(m_pFile, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(m_pFile);
    // The stream is put back where it was, which keeps the tracked offset true.
    if (fseeko(m_pFile, at, SEEK_SET) != 0 || end < 0) return false;
    *length = static_cast<unsigned long long>(end);
    return true;
}

// riffSize must come without the pad, unlike the result of RiffSizeFor, or the pad would be
// counted twice. Three data bytes in a canonical file: riffSize 39, one pad byte, stored sizes 40
// and 3.
bool FinishWaveFile(ByteFile& file, const WaveEnd& end, DWORD* padWritten) {
    if (padWritten) *padWritten = 0;
    const DWORD oddPad = PadBytes(end.dataBytes);
    // RF64 where either field would hold its marker value or more.
    const bool rf64 =
        end.dataBytes >= kUnpatchedSize || end.riffSize + oddPad >= static_cast<unsigned long long>(kUnpatchedSize);
    // A size of exactly 0xFFFFFFFF still fits its field and is let through. With 0xFFFFFFDB data
    // bytes the RIFF size is just that, and adding the pad would wrap it to 0.
    if (rf64 && !end.ds64Room && (end.dataBytes > kUnpatchedSize || end.riffSize > kUnpatchedSize)) return false;
    // A canonical file at the very limit of the 32-bit sizes goes without the pad rather than with a wrapped size.
    const DWORD pad = end.ds64Room || end.riffSize < kUnpatchedSize ? oddPad : 0;
    const BYTE zero = 0;
    if (pad && !file.WriteAt(end.dataEnd, &zero, 1)) return false;
    if (padWritten) *padWritten = pad;
    BYTE field[4];
    if (rf64 && end.ds64Room) {
        const auto ds64 = Ds64Chunk(end.riffSize + pad, end.dataBytes, end.frames);
        const BYTE head[8] = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF};
        PutLE32(field, kUnpatchedSize);
        // The "RF64" id goes in last, so a failed earlier write does not leave a file marked RF64
        // without its ds64 chunk.
        return file.WriteAt(kDs64ChunkOffset, ds64.data(), kDs64ChunkBytes) &&
               file.WriteAt(end.dataChunkPos + 4, field, 4) && file.WriteAt(0, head, sizeof head);
    }
    PutLE32(field, static_cast<DWORD>(end.dataBytes));
    if (!file.WriteAt(end.dataChunkPos + 4, field, 4)) return false;
    PutLE32(field, static_cast<DWORD>(end.riffSize + pad));
    return file.WriteAt(kRiffSizeOffset, field, 4);
}

}  // namespace riff
