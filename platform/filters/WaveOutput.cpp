#include "platform/filters/WaveOutput.h"

#include <cstring>

#include "platform/win32/Files.h"

namespace filters {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

void Put16(BYTE* p, std::uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

HRESULT LastWriteError() { return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); }

} // namespace

CWaveOutput::CWaveOutput() = default;

CWaveOutput::~CWaveOutput()
{
    if (m_hFile) Finish();
}

HRESULT CWaveOutput::Open(const std::u16string& path, const WAVEFORMATEX& wfx)
{
    if (m_hFile) return E_UNEXPECTED;
    HANDLE h = CreateFileW(CString(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    BYTE header[44] = {};
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, wfx.wFormatTag);
    Put16(header + 22, wfx.nChannels);
    Put32(header + 24, wfx.nSamplesPerSec);
    Put32(header + 28, wfx.nAvgBytesPerSec);
    Put16(header + 32, wfx.nBlockAlign);
    Put16(header + 34, wfx.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, 0);
    DWORD written = 0;
    if (!WriteFile(h, header, sizeof header, &written, nullptr) || written != sizeof header) {
        CloseHandle(h);
        return LastWriteError();
    }
    m_hFile = h;
    m_ullData = 0;
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    return S_OK;
}

HRESULT CWaveOutput::Write(const BYTE* data, std::size_t bytes)
{
    if (!m_hFile) return E_UNEXPECTED;
    if (m_ullData + bytes > kMaxDataBytes) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    m_ullData += bytes;
    if (m_buffer.size() + bytes > kBufferBytes) {
        const HRESULT hr = Flush();
        if (FAILED(hr)) return hr;
    }
    if (bytes >= kBufferBytes) {
        DWORD written = 0;
        if (!WriteFile(m_hFile, data, static_cast<DWORD>(bytes), &written, nullptr)) return LastWriteError();
        return S_OK;
    }
    m_buffer.insert(m_buffer.end(), data, data + bytes);
    return S_OK;
}

HRESULT CWaveOutput::Flush()
{
    if (m_buffer.empty()) return S_OK;
    DWORD written = 0;
    const BOOL ok = WriteFile(m_hFile, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &written, nullptr);
    m_buffer.clear();
    return ok ? S_OK : LastWriteError();
}

HRESULT CWaveOutput::Finish()
{
    if (!m_hFile) return E_UNEXPECTED;
    HRESULT hr = Flush();
    // Data of odd length is followed by a pad byte, as RIFF chunks are.
    const std::uint32_t data = static_cast<std::uint32_t>(m_ullData);
    const std::uint32_t pad = data & 1;
    DWORD written = 0;
    if (SUCCEEDED(hr) && pad) {
        const BYTE zero = 0;
        if (!WriteFile(m_hFile, &zero, 1, &written, nullptr)) hr = LastWriteError();
    }
    if (SUCCEEDED(hr)) {
        BYTE size[4];
        Put32(size, 36 + data + pad);
        if (SetFilePointer(m_hFile, 4, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !WriteFile(m_hFile, size, 4, &written, nullptr))
            hr = LastWriteError();
        Put32(size, data);
        if (SUCCEEDED(hr) && (SetFilePointer(m_hFile, 40, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                              !WriteFile(m_hFile, size, 4, &written, nullptr)))
            hr = LastWriteError();
    }
    if (!CloseHandle(m_hFile) && SUCCEEDED(hr)) hr = LastWriteError();
    m_hFile = nullptr;
    return hr;
}

} // namespace filters
