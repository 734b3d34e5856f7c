// Output kind 5: a PCM RIFF WAVE file with the 44-byte canonical header (samples start at byte 44), whose
// sizes are patched when the file is finished; a file expected to pass the 32-bit sizes starts with the
// 80-byte reserved header instead and is finished as RF64 where it does.
#pragma once

#include <vector>

#include "platform/filters/EncoderOutput.h"
#include "platform/riff/RiffHeader.h"

namespace filters {

class CWaveOutput final : public CEncoderOutput {
public:
    // expectedBytes: the most sample bytes the file is expected to hold (0 when not known).
    explicit CWaveOutput(unsigned long long expectedBytes = 0);
    ~CWaveOutput() override;

    HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) override;
    // Refuses data past what the header's sizes can describe (ERROR_FILE_TOO_LARGE): 4 GB behind the
    // canonical header.
    HRESULT Write(const BYTE* data, std::size_t bytes) override;
    HRESULT Finish() override;

    // Largest data chunk the canonical header can describe.
    static constexpr unsigned long long kMaxDataBytes = riff::kMaxDataBytes;

private:
    HRESULT Flush();

    HANDLE m_hFile = nullptr;
    bool m_bDs64Room;
    DWORD m_dwBlockAlign = 0;
    unsigned long long m_ullData = 0;
    std::vector<BYTE> m_buffer;
};

}  // namespace filters
