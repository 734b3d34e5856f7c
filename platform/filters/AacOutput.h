// Output kinds 3 and 2: AAC (low complexity, libavcodec's encoder) in an ADTS stream, or in an M4A file
// (libavformat's ipod muxer) whose index is written when the file is finished.
//
// The input is converted to the encoder's planar float at the input's rate when the encoder takes that rate,
// else at the next rate it takes; the channel count stays (up to eight; more are mixed down to stereo).
#pragma once

#include "platform/filters/AvHandles.h"
#include "platform/filters/EncoderOutput.h"
#include "platform/filters/FileDescriptorIo.h"
#include "platform/filters/PcmConverter.h"

namespace filters {

class CAacOutput final : public CEncoderOutput {
public:
    enum class Container { Adts, M4a };
    // bitRate in bit/s; zero or less gives the encoder's choice for the channel count.
    CAacOutput(Container container, LONG bitRate);
    ~CAacOutput() override;

    HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) override;
    HRESULT Write(const BYTE* data, std::size_t bytes) override;
    HRESULT Finish() override;

private:
    HRESULT EncodeFromFifo(bool all);
    HRESULT Encode(const AVFrame* frame);

    Container m_container;
    LONG m_nBitRate;
    CFileDescriptor m_file;
    AvIoContextPtr m_pIo;
    AvOutputFormatContextPtr m_pFormat;
    AvCodecContextPtr m_pCodec;
    AvFramePtr m_pFrame;
    AvPacketPtr m_pPacket;
    AVStream* m_pStream = nullptr;
    CPcmConverter m_converter;
    int64_t m_llPts = 0;
    bool m_bOpen = false;
};

}  // namespace filters
