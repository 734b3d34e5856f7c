#include "codecs/base/WaveWriter.h"

#include <array>

#include "platform/win32/Files.h"

namespace {

void PutLE(BYTE* out, DWORD value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

bool WriteAll(HANDLE file, const void* data, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, data, count, &written, nullptr) && written == count;
}

// Writes a 32-bit little-endian value at an absolute position.
bool PatchAt(HANDLE file, DWORD position, DWORD value) {
    BYTE bytes[4];
    PutLE(bytes, value, 4);
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && WriteAll(file, bytes, 4);
}

constexpr DWORD kUnpatched = 0xFFFFFFFFu;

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

    std::array<BYTE, 12> riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    PutLE(&riff[4], kUnpatched, 4);
    if (!WriteAll(hWaveFile, riff.data(), riff.size())) {
        WriteWaveAbandon();
        return 0;
    }
    dwRiffSize = 4;

    std::array<BYTE, 24> fmt{'f', 'm', 't', ' '};
    PutLE(&fmt[4], 16, 4);
    PutLE(&fmt[8], WAVE_FORMAT_PCM, 2);
    PutLE(&fmt[10], wfx->nChannels, 2);
    PutLE(&fmt[12], wfx->nSamplesPerSec, 4);
    PutLE(&fmt[16], wfx->nAvgBytesPerSec, 4);
    PutLE(&fmt[20], wfx->nBlockAlign, 2);
    PutLE(&fmt[22], wfx->wBitsPerSample, 2);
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
    std::array<BYTE, 8> data{'d', 'a', 't', 'a'};
    PutLE(&data[4], kUnpatched, 4);
    if (!WriteAll(hWaveFile, data.data(), data.size())) {
        WriteWaveAbandon();
        return 0;
    }
    dwRiffSize += 8;
    m_bHeaderWritten = true;
    return 1;
}

int CWaveWriter::WriteWaveData(const void* bytes, DWORD count) {
    if (!bytes || count == 0 || !hWaveFile) return 0;
    // Both size fields are 32 bits: a file whose sizes would wrap is refused rather than written wrong.
    if (static_cast<unsigned long long>(dwRiffSize) + count > 0xFFFFFFFFull ||
        static_cast<unsigned long long>(dwDataBytes) + count > 0xFFFFFFFFull)
        return 0;
    if (!WriteAll(hWaveFile, bytes, count)) return 0;
    dwDataBytes += count;
    dwRiffSize += count;
    return 1;
}

int CWaveWriter::WriteWaveClose(CSoundFileInfo* info, int patchSizes) {
    if (info) info->dwDataSize = dwDataBytes;
    // A headerless file has no size fields: patching would overwrite samples.
    if (patchSizes && m_bHeaderWritten && hWaveFile) {
        if (PatchAt(hWaveFile, dwDataChunkPos + 4, dwDataBytes)) PatchAt(hWaveFile, 4, dwRiffSize);
    }
    WriteWaveAbandon();
    return 1;
}
