/*
 * Writes PCM samples to a WAV file through a memory buffer. Open writes a header for an empty
 * file, Write gathers small blocks and passes large ones straight on, and Finish empties the
 * buffer, patches the sizes and closes. A non-null m_hFile marks the file as open and gates all
 * three.
 */
#include "platform/filters/WaveOutput.h"

#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"

namespace filters {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

HRESULT LastWriteError() { return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); }

}  // namespace

// Decided before Open because the header's length fixes where the samples start.
CWaveOutput::CWaveOutput(unsigned long long expectedBytes) : m_bDs64Room(riff::NeedsRf64(expectedBytes)) {}

// A file still open is finished here too, with the result dropped.
CWaveOutput::~CWaveOutput() {
    if (m_hFile) Finish();
}

HRESULT CWaveOutput::Open(const std::u16string& path, const WAVEFORMATEX& wfx) {
    if (m_hFile) return E_UNEXPECTED;
    HANDLE h = CreateFileW(CString(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Sizes of an empty file until Finish patches them.
    const auto canonical = riff::CanonicalHeader(wfx, riff::kHeaderBytesInRiffSize, 0);
    const auto reserved = riff::ReservedHeader(wfx, riff::kHeaderBytesInReservedRiffSize, 0);
    const BYTE* header = m_bDs64Room ? reserved.data() : canonical.data();
    const DWORD headerBytes = m_bDs64Room ? reserved.size() : canonical.size();
    DWORD written = 0;
    if (!WriteFile(h, header, headerBytes, &written, nullptr) || written != headerBytes) {
        CloseHandle(h);
        return LastWriteError();
    }
    // Set only once the header is written, so after a failed Open the object still counts as
    // closed.
    m_hFile = h;
    m_dwBlockAlign = wfx.nBlockAlign;
    m_ullData = 0;
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    return S_OK;
}

HRESULT CWaveOutput::Write(const BYTE* data, std::size_t bytes) {
    if (!m_hFile) return E_UNEXPECTED;
    // Checked before counting, so a refused block leaves the total unchanged.
    if (m_ullData + bytes > (m_bDs64Room ? 0x7FFFFFFFFFFFFFFFull : kMaxDataBytes))
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    m_ullData += bytes;
    if (m_buffer.size() + bytes > kBufferBytes) {
        const HRESULT hr = Flush();
        SONVEY_RETURN_IF_FAILED(hr, "writing the output file");
    }
    // Earlier bytes are already out by now: a block of exactly 262144 bytes skips the flush above
    // only when the buffer is empty.
    if (bytes >= kBufferBytes) {
        DWORD written = 0;
        if (!WriteFile(m_hFile, data, static_cast<DWORD>(bytes), &written, nullptr)) return LastWriteError();
        return S_OK;
    }
    m_buffer.insert(m_buffer.end(), data, data + bytes);
    return S_OK;
}

HRESULT CWaveOutput::Flush() {
    if (m_buffer.empty()) return S_OK;
    DWORD written = 0;
    const BOOL ok = WriteFile(m_hFile, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &written, nullptr);
    m_buffer.clear();
    return ok ? S_OK : LastWriteError();
}

// Keeps the first error, yet closes and clears the handle regardless, so a second call gives
// E_UNEXPECTED.
HRESULT CWaveOutput::Finish() {
    if (!m_hFile) return E_UNEXPECTED;
    HRESULT hr = Flush();
    // Data of odd length is followed by a pad byte, as RIFF chunks are.
    riff::HandleFile file(m_hFile);
    riff::WaveEnd end;
    end.dataChunkPos = m_bDs64Room ? riff::kReservedDataChunkOffset : riff::kDataChunkOffset;
    // The 8 bytes are the chunk's id and size: behind the canonical header, 1000 data bytes give
    // 36 + 8 + 1000 = 1044, and riffSize 1036.
    end.dataEnd = end.dataChunkPos + 8 + m_ullData;
    end.dataBytes = m_ullData;
    end.riffSize = end.dataEnd - 8;
    end.ds64Room = m_bDs64Room;
    end.frames = m_dwBlockAlign ? m_ullData / m_dwBlockAlign : 0;
    if (SUCCEEDED(hr) && !riff::FinishWaveFile(file, end)) hr = LastWriteError();
    if (!CloseHandle(m_hFile) && SUCCEEDED(hr)) hr = LastWriteError();
    m_hFile = nullptr;
    return hr;
}

}  // namespace filters
