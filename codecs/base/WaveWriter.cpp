#include "codecs/base/WaveWriter.h"

#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/win32/Descriptors.h"
#include "platform/win32/Files.h"

namespace {

bool WriteAll(HANDLE file, const void* data, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, data, count, &written, nullptr) && written == count;
}

}  // namespace

CWaveWriter::CWaveWriter()
    : hWaveFile(nullptr), dwDataChunkPos(0), dwDataBytes(0), dwRiffSize(0), m_bHeaderWritten(false) {}

CWaveWriter::~CWaveWriter() { WriteWaveAbandon(); }

void CWaveWriter::WriteWaveAbandon() {
    if (hWaveFile && hWaveFile != INVALID_HANDLE_VALUE) CloseHandle(hWaveFile);
    hWaveFile = nullptr;
    m_bHeaderWritten = false;
}

int CWaveWriter::WriteWaveInit(const CString& path, const WAVEFORMATEX* wfx, int writeHeader) {
    WriteWaveAbandon();
    dwDataBytes = 0;
    dwRiffSize = 0;
    dwDataChunkPos = 0;
    if (writeHeader && !wfx) return 0;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    hWaveFile = file;
    if (!writeHeader) return 1;

    const auto riffHeader = riff::RiffHeader(riff::kUnpatchedSize);
    if (!WriteAll(hWaveFile, riffHeader.data(), riffHeader.size())) {
        WriteWaveAbandon();
        return 0;
    }
    dwRiffSize = 4;

    // The format tag is always PCM, whatever the given format's tag.
    WAVEFORMATEX pcm = *wfx;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    const auto fmt = riff::FormatChunk(pcm);
    if (!WriteAll(hWaveFile, fmt.data(), fmt.size())) {
        WriteWaveAbandon();
        return 0;
    }
    dwRiffSize += 24;

    LONGLONG position = 0;
    if (!SetFilePointerEx(hWaveFile, 0, &position, FILE_CURRENT)) {
        WriteWaveAbandon();
        return 0;
    }
    dwDataChunkPos = static_cast<DWORD>(position);
    const auto data = riff::ChunkHeader("data", riff::kUnpatchedSize);
    if (!WriteAll(hWaveFile, data.data(), data.size())) {
        WriteWaveAbandon();
        return 0;
    }
    dwRiffSize += 8;
    m_bHeaderWritten = true;
    return 1;
}

bool CWaveWriter::SizesTake(DWORD count) const {
    // Both size fields are 32 bits: a file whose sizes would wrap is refused rather than written wrong.
    return static_cast<unsigned long long>(dwRiffSize) + count <= 0xFFFFFFFFull &&
           static_cast<unsigned long long>(dwDataBytes) + count <= 0xFFFFFFFFull;
}

int CWaveWriter::WriteWaveData(const void* bytes, DWORD count) {
    if (!bytes || count == 0 || !hWaveFile || !SizesTake(count)) return 0;
    if (!WriteAll(hWaveFile, bytes, count)) return 0;
    dwDataBytes += count;
    dwRiffSize += count;
    return 1;
}

int CWaveWriter::WriteWaveRange(HANDLE from, unsigned long long position, DWORD count, DWORD* copied) {
    *copied = 0;
    const int in = win32::DescriptorOf(from), out = win32::DescriptorOf(hWaveFile);
    if (in < 0 || out < 0 || count == 0 || !SizesTake(count)) return 0;
    bool failed = false;
    *copied = static_cast<DWORD>(win32::CopyRange(in, position, out, count, &failed));
    dwDataBytes += *copied;
    dwRiffSize += *copied;
    return failed ? 0 : 1;
}

int CWaveWriter::WriteWaveClose(CSoundFileInfo* info, int patchSizes) {
    if (info) info->dwDataSize = dwDataBytes;
    // A headerless file has no size fields: patching would overwrite samples. Odd data gets its pad byte,
    // which the RIFF size counts.
    if (patchSizes && m_bHeaderWritten && hWaveFile) {
        riff::HandleFile file(hWaveFile);
        DWORD pad = 0;
        riff::FinishWaveFile(file, dwDataChunkPos, static_cast<unsigned long long>(dwDataChunkPos) + 8 + dwDataBytes,
                             dwDataBytes, dwRiffSize, &pad);
        dwRiffSize += pad;
    }
    WriteWaveAbandon();
    return 1;
}
