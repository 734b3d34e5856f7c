// Output kind 4 under a ".qcp" name: QCELP-13K in a QCP file, encoded by our own encoder (platform/qcelp),
// variable rate or all at full rate. The input is converted to 8000 Hz mono first; the last short frame is
// completed with silence. The header is written first and completed by Finish (sizes, packet count, the
// average bit rate that gives readers the exact length), also after a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/filters/EncoderOutput.h"
#include "platform/filters/FileDescriptorIo.h"
#include "platform/filters/PcmConverter.h"
#include "platform/qcelp/QcelpEncoder.h"

namespace filters {

class CQcpOutput final : public CEncoderOutput {
public:
    explicit CQcpOutput(qcelp::CQcelpEncoder::Mode mode);
    ~CQcpOutput() override;

    HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) override;
    HRESULT Write(const BYTE* data, std::size_t bytes) override;
    HRESULT Finish() override;

    static constexpr int kRate = 8000;
    static constexpr int kFrameSamples = 160;

private:
    HRESULT EncodeFromFifo(bool all);
    HRESULT EncodePending(const std::int16_t* lookAhead);
    HRESULT FlushBuffer();

    qcelp::CQcelpEncoder::Mode m_mode;
    std::unique_ptr<qcelp::CQcelpEncoder> m_pEncoder;
    CFileDescriptor m_file;
    CPcmConverter m_converter;
    std::vector<BYTE> m_buffer;
    std::int16_t m_pending[kFrameSamples] = {};  // the frame waiting for its look-ahead
    bool m_bPending = false;
    std::uint32_t m_nPackets = 0;
    std::uint32_t m_nDataBytes = 0;
    bool m_bOpen = false;
};

}  // namespace filters
