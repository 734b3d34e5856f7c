// Output kind 4: AMR narrow-band speech in the storage format ("#!AMR\n", then one frame of 20 ms after the
// other), encoded by opencore-amrnb. The input is converted to 8000 Hz mono first; the last short frame is
// completed with silence. The file is valid after every whole frame, so a run cut short leaves a valid file.
#pragma once

#include <vector>

#include "platform/filters/EncoderOutput.h"
#include "platform/filters/FileDescriptorIo.h"
#include "platform/filters/PcmConverter.h"

namespace filters {

class CAmrOutput final : public CEncoderOutput {
public:
    // The AMR narrow-band mode numbers: 0 (4.75 kbit/s) to 7 (12.2 kbit/s); any other value gives 7.
    explicit CAmrOutput(LONG mode);
    ~CAmrOutput() override;

    HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) override;
    HRESULT Write(const BYTE* data, std::size_t bytes) override;
    HRESULT Finish() override;

    static constexpr int kRate = 8000;
    static constexpr int kFrameSamples = 160;

private:
    HRESULT EncodeFromFifo(bool all);
    HRESULT FlushBuffer();

    int m_nMode;
    void* m_pState = nullptr;
    CFileDescriptor m_file;
    CPcmConverter m_converter;
    std::vector<BYTE> m_buffer;
    bool m_bOpen = false;
};

}  // namespace filters
