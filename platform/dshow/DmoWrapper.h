// The DMO wrapper filter with the WMA decoder media object: once Init has named the decoder, it takes
// compressed Windows Media Audio (WMA 1 and 2, 9 Professional, Lossless, Voice) on its input, one packet per
// sample with the stream's wave format and codec data in the media type, and gives 16-bit PCM at the
// stream's rate and channel count on its output. It decodes with libavcodec in the thread that delivers.
//
// Packets that do not decode (damage) are skipped. Should the decoder ever give audio of another rate or
// channel count than the output carries, the output ends there cleanly rather than mislabel it. With its
// output unconnected the wrapper takes its input and drops it, so the stream upstream still runs.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/TransformFilter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace dshow {

class CDmoWrapper final : public CTransformFilter, public IDMOWrapperFilter {
public:
    CDmoWrapper();
    ~CDmoWrapper() override;
    COM_DECLARE_IUNKNOWN

    // The WMA decoder (CLSID_WMADecoderDMO in DMOCATEGORY_AUDIO_DECODER) is the one object it hosts:
    // REGDB_E_CLASSNOTREG for any other.
    HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
    HRESULT GetOutputType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT StartStreaming() override;
    void StopStreaming() override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    // Sends one packet (null: drain) and delivers every frame that comes out.
    HRESULT Decode(const BYTE* data, int size);
    HRESULT DeliverFrame(const AVFrame* frame);
    HRESULT DeliverBytes(const BYTE* data, std::size_t bytes);
    void FreeDecoder();

    bool m_bInitialised = false;

    // Streaming state, under the receive lock.
    WAVEFORMATEX m_out{};
    AVCodecContext* m_pCodec = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    SwrContext* m_pSwr = nullptr;
    int m_nSwrFormat = -1;
    bool m_bOutputEnded = false;
    std::vector<BYTE> m_padded;
    std::vector<BYTE> m_pcm;
    LONGLONG m_llFramesOut = 0;
};

}  // namespace dshow
