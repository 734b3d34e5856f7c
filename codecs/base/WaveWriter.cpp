/*
 * Writes a PCM WAV file in one pass: a header with placeholder sizes, then the samples, then the
 * true sizes patched in at the close. The two running totals, data bytes and RIFF size, start in
 * WriteWaveInit, grow with each append, and feed both the overflow check and the final patch.
 * Every path that ends a file goes through WriteWaveAbandon, which leaves those totals readable
 * until the next WriteWaveInit.
 */
#include "codecs/base/WaveWriter.h"

#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/win32/Descriptors.h"
#include "platform/win32/Files.h"
#include "record/DataSize.h"

namespace {

bool WriteAll(HANDLE file, const void* data, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, data, count, &written, nullptr) && written == count;
}

}  // namespace

CWaveWriter::CWaveWriter()
    : hWaveFile(nullptr),
      dwDataChunkPos(0),
      ullDataBytes(0),
      ullRiffSize(0),
      m_bHeaderWritten(false),
      m_bDs64Room(false),
      m_dwBlockAlign(0) {}

CWaveWriter::~CWaveWriter() { WriteWaveAbandon(); }

void CWaveWriter::WriteWaveAbandon() {
    if (hWaveFile && hWaveFile != INVALID_HANDLE_VALUE) CloseHandle(hWaveFile);
    hWaveFile = nullptr;
    m_bHeaderWritten = false;
    m_bDs64Room = false;
}

int CWaveWriter::WriteWaveInit(const CString& path, const WAVEFORMATEX* wfx, int writeHeader,
                               unsigned long long dataBytes) {
    // Comes before the argument check, so even a refused call ends the file that was open and
    // zeroes its totals.
    WriteWaveAbandon();
    ullDataBytes = 0;
    ullRiffSize = 0;
    dwDataChunkPos = 0;
    if (writeHeader && !wfx) return 0;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    hWaveFile = file;
    if (!writeHeader) return 1;

    // The format tag is always PCM, whatever the given format's tag.
    WAVEFORMATEX pcm = *wfx;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    // The layout has to be settled before the first sample, because the samples follow the header
    // directly. A dataBytes left at 0 picks the 44-byte header and so the 32-bit limits for the
    // whole file.
    const bool reserved = riff::NeedsRf64(dataBytes);
    const auto canonical = riff::CanonicalHeader(pcm, riff::kUnpatchedSize, riff::kUnpatchedSize);
    const auto extended = riff::ReservedHeader(pcm, riff::kUnpatchedSize, riff::kUnpatchedSize);
    if (!(reserved ? WriteAll(hWaveFile, extended.data(), extended.size())
                   : WriteAll(hWaveFile, canonical.data(), canonical.size()))) {
        WriteWaveAbandon();
        return 0;
    }
    dwDataChunkPos = reserved ? riff::kReservedDataChunkOffset : riff::kDataChunkOffset;
    ullRiffSize = reserved ? riff::kHeaderBytesInReservedRiffSize : riff::kHeaderBytesInRiffSize;
    m_bDs64Room = reserved;
    m_dwBlockAlign = pcm.nBlockAlign;
    m_bHeaderWritten = true;
    return 1;
}

bool CWaveWriter::SizesTake(DWORD count) const {
    // A file whose sizes would wrap is refused rather than written wrong: 32-bit fields, or the ds64 chunk's
    // 64-bit ones (kept to what a file offset holds).
    const unsigned long long limit = m_bDs64Room ? 0x7FFFFFFFFFFFFFFFull : 0xFFFFFFFFull;
    // The RIFF size reaches the limit first, since it also counts header bytes: with 36 of them,
    // the 32-bit layout takes at most 4,294,967,259 data bytes. The sums are 64-bit, so they
    // cannot wrap before the comparison.
    return ullRiffSize + count <= limit && ullDataBytes + count <= limit;
}

int CWaveWriter::WriteWaveData(const void* bytes, DWORD count) {
    if (!bytes || count == 0 || !hWaveFile || !SizesTake(count)) return 0;
    if (!WriteAll(hWaveFile, bytes, count)) return 0;
    ullDataBytes += count;
    ullRiffSize += count;
    return 1;
}

int CWaveWriter::WriteWaveRange(HANDLE from, unsigned long long position, DWORD count, DWORD* copied) {
    *copied = 0;
    const int in = win32::DescriptorOf(from), out = win32::DescriptorOf(hWaveFile);
    if (in < 0 || out < 0 || count == 0 || !SizesTake(count)) return 0;
    bool failed = false;
    *copied = static_cast<DWORD>(win32::CopyRange(in, position, out, count, &failed));
    // Counted even when the copy failed part way, so the totals match the bytes already appended.
    ullDataBytes += *copied;
    ullRiffSize += *copied;
    return failed ? 0 : 1;
}

int CWaveWriter::WriteWaveClose(CSoundFileInfo* info, int patchSizes) {
    if (info) SetDataSize(*info, ullDataBytes);
    // A headerless file has no size fields: patching would overwrite samples. Odd data gets its pad byte,
    // which the RIFF size counts.
    if (patchSizes && m_bHeaderWritten && hWaveFile) {
        riff::HandleFile file(hWaveFile);
        riff::WaveEnd end;
        end.dataChunkPos = dwDataChunkPos;
        // The 8 bytes are the data chunk's id and size field: with the chunk at byte 36 and 1,001
        // data bytes, the data ends at 1,045.
        end.dataEnd = dwDataChunkPos + 8 + ullDataBytes;
        end.dataBytes = ullDataBytes;
        end.riffSize = ullRiffSize;
        end.ds64Room = m_bDs64Room;
        // Whole frames only: 1,001 bytes at a block alignment of 4 give 250. An alignment of 0
        // gives 0 instead of a division by zero.
        end.frames = m_dwBlockAlign ? ullDataBytes / m_dwBlockAlign : 0;
        DWORD pad = 0;
        riff::FinishWaveFile(file, end, &pad);
        ullRiffSize += pad;
    }
    WriteWaveAbandon();
    return 1;
}
