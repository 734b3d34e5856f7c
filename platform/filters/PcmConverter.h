// Converts the PCM an encoder receives (8, 16, 24 or 32-bit integer, or float; interleaved; any rate and
// channel count) into the sample format, rate and channel layout its codec takes, collecting the result in
// a FIFO from which the codec takes whole frames.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/filters/AvHandles.h"

namespace filters {

class CPcmConverter {
public:
    CPcmConverter();
    ~CPcmConverter();
    CPcmConverter(const CPcmConverter&) = delete;
    CPcmConverter& operator=(const CPcmConverter&) = delete;

    HRESULT Open(const WAVEFORMATEX& in, AVSampleFormat outFormat, int outRate, const AVChannelLayout& outLayout);
    // Adds input bytes; a frame split between two calls is joined.
    HRESULT Convert(const BYTE* data, std::size_t bytes);
    // Adds what the resampler still holds at the end of the input.
    HRESULT Flush();

    AVAudioFifo* Fifo() const { return m_pFifo.get(); }

private:
    HRESULT ConvertFrames(const BYTE* data, int frames);

    WAVEFORMATEX m_in{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    int m_nOutChannels = 0;
    SwrContextPtr m_pSwr;
    AvAudioFifoPtr m_pFifo;
    std::vector<BYTE> m_partial;       // the start of a frame the last call ended inside
    std::vector<std::int32_t> m_wide;  // 24-bit input widened to 32 bits
    std::vector<std::vector<BYTE>> m_planes;
    std::vector<std::uint8_t*> m_planePointers;
};

}  // namespace filters
