// "ACM Wrapper": converts PCM to PCM (sample rate, channel count, sample width) with libswresample, in the
// thread that delivers to it.
//
// Unless a format is fixed with IAMStreamConfig::SetFormat on its output pin, the output offers the input's
// format (and a 16-bit form of it), so the wrapper passes its input on. A fixed format is the only one the
// output offers. One channel becomes two by copying it; more become two or one by the down-mix matrix of
// riff::DownmixGains (stereo to mono by the mean); other counts follow the converter's standard mixing.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/TransformFilter.h"

struct SwrContext;

namespace dshow {

// True for the PCM formats the wrapper converts between: integer PCM of 8, 16, 24 or 32 bits or float of 32
// or 64 bits, 1 to 8 channels, 1,000 to 384,000 Hz, with a consistent block alignment.
bool IsConvertibleFormat(const WAVEFORMATEX& wfx);

class CAcmWrapper final : public CTransformFilter {
public:
    CAcmWrapper();
    ~CAcmWrapper() override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
    HRESULT GetOutputType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT StartStreaming() override;
    void StopStreaming() override;

    // The two halves of IAMStreamConfig on the output pin.
    HRESULT SetOutputFormat(const AM_MEDIA_TYPE* pmt);
    HRESULT GetOutputFormat(AM_MEDIA_TYPE** pmt);

private:
    class COutputPin;

    HRESULT Convert(const BYTE* data, std::size_t frames);
    HRESULT DeliverBytes(const BYTE* data, std::size_t bytes);
    void FreeConverter();

    std::unique_ptr<CMediaType> m_pFixed;

    // Streaming state, under the receive lock.
    WAVEFORMATEX m_in{};
    WAVEFORMATEX m_out{};
    SwrContext* m_pSwr = nullptr;
    bool m_bPassThrough = false;
    std::vector<BYTE> m_carry;         // a partial input frame left from the last sample
    std::vector<BYTE> m_joined;        // carry + sample, when there was a carry
    std::vector<std::int32_t> m_in32;  // 24-bit input widened to 32
    std::vector<BYTE> m_outBuf;        // converter output
    std::vector<BYTE> m_packed;        // 32-bit output narrowed to 24
    LONGLONG m_llFramesOut = 0;
};

}  // namespace dshow
