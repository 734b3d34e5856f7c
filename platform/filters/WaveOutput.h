// Output kind 5: a PCM RIFF WAVE file with the 44-byte canonical header (samples start at byte 44), whose
// sizes are patched when the file is finished.
#pragma once

#include <vector>

#include "platform/filters/EncoderOutput.h"
#include "platform/riff/RiffHeader.h"

namespace filters {

class CWaveOutput final : public CEncoderOutput {
public:
    CWaveOutput();
    ~CWaveOutput() override;

    HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) override;
    // Refuses data past the 4 GB that the header's sizes can describe (ERROR_FILE_TOO_LARGE).
    HRESULT Write(const BYTE* data, std::size_t bytes) override;
    HRESULT Finish() override;

    // Largest data chunk the header can describe.
    static constexpr unsigned long long kMaxDataBytes = riff::kMaxDataBytes;

private:
    HRESULT Flush();

    HANDLE m_hFile = nullptr;
    unsigned long long m_ullData = 0;
    std::vector<BYTE> m_buffer;
};

}  // namespace filters
