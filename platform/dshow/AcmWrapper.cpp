/*
 * Converts PCM audio between sample rates, channel counts and sample widths as it passes through a
 * filter, using libswresample. Type negotiation comes first: the check methods accept convertible
 * formats, and a format fixed on the output pin narrows the output to that one. StartStreaming
 * then records both agreed formats and either chooses pass-through or builds a converter.
 * Transform cuts the incoming bytes into whole frames and sends them on directly or through
 * Convert, and both ways end in DeliverBytes. EndOfStream drains the converter before it passes
 * the end on.
 */
#include "platform/dshow/AcmWrapper.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/riff/ChannelMix.h"

namespace dshow {

namespace {

constexpr WORD kWaveFormatIeeeFloat = 3;

// The converter's sample format for a wave format (24-bit PCM travels widened to 32 bits).
AVSampleFormat SampleFormatOf(const WAVEFORMATEX& wfx) {
    // A float width other than 64 is taken as 32 bits, and a PCM width other than 8 or 16 as 32
    // bits. That holds only for formats IsConvertibleFormat has accepted.
    if (wfx.wFormatTag == kWaveFormatIeeeFloat) return wfx.wBitsPerSample == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_FLT;
    switch (wfx.wBitsPerSample) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;
    }
}

// The subtype must be the one that belongs to the format tag, so a type whose two descriptions
// disagree is refused. On false, *wfx may already have been written.
bool FormatOfType(const AM_MEDIA_TYPE* mt, WAVEFORMATEX* wfx) {
    if (!mt || !(mt->majortype == MEDIATYPE_Audio) || !GetWaveFormat(*mt, wfx)) return false;
    if (!(mt->subtype == AudioSubtypeFromTag(wfx->wFormatTag))) return false;
    return IsConvertibleFormat(*wfx);
}

// The block alignment is left out because IsConvertibleFormat ties it to the channel count and the
// width. Formats that differ only in the remaining fields still count as the same and pass through
// unconverted.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

bool IsConvertibleFormat(const WAVEFORMATEX& wfx) {
    const WORD bits = wfx.wBitsPerSample;
    const bool pcm = wfx.wFormatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = wfx.wFormatTag == kWaveFormatIeeeFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt) return false;
    if (wfx.nChannels < 1 || wfx.nChannels > 8) return false;
    if (wfx.nSamplesPerSec < 1000 || wfx.nSamplesPerSec > 384000) return false;
    // Two channels of 24 bits need an alignment of 6. Transform divides by this alignment while
    // Convert steps by channels and sample width, so the two must agree or samples would be read
    // from the wrong place.
    return wfx.nBlockAlign == wfx.nChannels * (bits / 8);
}

// The output pin, which also fixes the output format (IAMStreamConfig).
class CAcmWrapper::COutputPin final : public CTransformOutputPin, public IAMStreamConfig {
public:
    explicit COutputPin(CAcmWrapper* filter) : CTransformOutputPin(filter, u"Output"), m_pAcm(filter) {}
    COM_DECLARE_IUNKNOWN

    // A fixed format is offered even before the input is connected.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (m_pAcm->m_pFixed) return m_pAcm->GetOutputType(position, mt);
        return CTransformOutputPin::GetMediaType(position, mt);
    }

    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override { return m_pAcm->SetOutputFormat(pmt); }
    HRESULT GetFormat(AM_MEDIA_TYPE** pmt) override { return m_pAcm->GetOutputFormat(pmt); }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override {
        // No capabilities are listed, and GetStreamCaps answers S_FALSE with a null type to match.
        if (!count || !size) return E_POINTER;
        *count = 0;
        *size = 0;
        return S_OK;
    }
    HRESULT GetStreamCaps(int, AM_MEDIA_TYPE** pmt, BYTE*) override {
        if (pmt) *pmt = nullptr;
        return S_FALSE;
    }

    // Reconnects to the same input pin with the type fixed now.
    HRESULT ReconnectTo(IPin* peer) {
        // Disconnecting one pin leaves the other end's state as it was, so both ends are
        // disconnected before a new type is agreed.
        Disconnect();
        peer->Disconnect();
        return AgreeMediaType(peer, nullptr);
    }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), out);
        return CTransformOutputPin::NonDelegatingQueryInterface(riid, out);
    }

private:
    CAcmWrapper* m_pAcm;
};

CAcmWrapper::CAcmWrapper() : CTransformFilter(CLSID_ACMWrapper) {
    // SetOutputFormat casts Output() back to COutputPin, so the output pin has to be of this
    // class.
    SetPins(nullptr, std::make_unique<COutputPin>(this));
}

CAcmWrapper::~CAcmWrapper() { FreeConverter(); }

HRESULT CAcmWrapper::CheckInputType(const AM_MEDIA_TYPE* mt) {
    WAVEFORMATEX wfx;
    return FormatOfType(mt, &wfx) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAcmWrapper::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
    WAVEFORMATEX wi, wo;
    if (!FormatOfType(in, &wi) || !FormatOfType(out, &wo)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Without a fixed format, two convertible types are accepted in any combination: rate,
    // channels and width may all differ.
    if (m_pFixed) {
        WAVEFORMATEX fixed{};
        GetWaveFormat(*m_pFixed, &fixed);
        if (!SameFormat(fixed, wo)) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// For 24-bit stereo input at 48,000 Hz, position 0 gives that same format, position 1 gives 16-bit
// stereo at 48,000 Hz, and position 2 ends the list. Input that is already 16-bit PCM has only
// position 0, since the second entry would repeat it.
HRESULT CAcmWrapper::GetOutputType(int position, CMediaType* mt) {
    if (m_pFixed) {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = *m_pFixed;
        return S_OK;
    }
    WAVEFORMATEX in{};
    if (!GetWaveFormat(Input()->CurrentMediaType(), &in)) return VFW_E_NOT_CONNECTED;
    // Only the WAVEFORMATEX itself was read, so the type made from it must not announce extra
    // bytes after it.
    in.cbSize = 0;
    if (position == 0) {
        *mt = MakeAudioMediaType(in);
        return S_OK;
    }
    const bool is16 = in.wFormatTag == WAVE_FORMAT_PCM && in.wBitsPerSample == 16;
    if (position == 1 && !is16) {
        *mt = MakeAudioMediaType(MakePcmFormat(in.nChannels, in.nSamplesPerSec, 16));
        return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CAcmWrapper::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    WAVEFORMATEX out{};
    if (!GetWaveFormat(Output()->CurrentMediaType(), &out)) return E_UNEXPECTED;
    return DecidePcmBufferSize(allocator, *request, out);
}

// Fixes the output format while the filter is stopped. A connected peer is asked first, while the
// old connection still stands, so its refusal changes nothing. After the swap, `fixed` holds the
// previous format (null if there was none), which is what the way back needs if the reconnection
// fails.
HRESULT CAcmWrapper::SetOutputFormat(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    WAVEFORMATEX wfx{};
    if (!FormatOfType(pmt, &wfx)) return VFW_E_INVALIDMEDIATYPE;
    wfx.cbSize = 0;
    auto fixed = std::make_unique<CMediaType>(MakeAudioMediaType(wfx));
    auto* pin = static_cast<COutputPin*>(Output());
    // The counted reference keeps the peer alive while ReconnectTo breaks the connection.
    com::ComPtr<IPin> peer = pin->ConnectedPin();
    if (peer && peer->QueryAccept(fixed.get()) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    std::swap(m_pFixed, fixed);
    if (peer) {
        const HRESULT hr = pin->ReconnectTo(peer.Get());
        if (FAILED(hr)) {
            // Back to the connection there was.
            std::swap(m_pFixed, fixed);
            pin->ReconnectTo(peer.Get());
            // The caller gets the error of the new format; the result of restoring the old
            // connection is not reported.
            return hr;
        }
    }
    return S_OK;
}

HRESULT CAcmWrapper::GetOutputFormat(AM_MEDIA_TYPE** pmt) {
    if (!pmt) return E_POINTER;
    *pmt = nullptr;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    CMediaType current;
    // The agreed type comes first, then the fixed one, then the first type the input would lead
    // to. The caller owns the copy it receives and has to free it.
    if (Output()->IsConnected())
        current = Output()->CurrentMediaType();
    else if (m_pFixed)
        current = *m_pFixed;
    else if (Input()->IsConnected())
        GetOutputType(0, &current);
    else
        return VFW_E_NOT_CONNECTED;
    *pmt = CreateMediaType(&current);
    return *pmt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAcmWrapper::StartStreaming() {
    // A converter left from an earlier run is freed first, because the allocation below starts
    // from a null m_pSwr.
    FreeConverter();
    if (!Input()->IsConnected() || !Output()->IsConnected()) return S_OK;
    if (!GetWaveFormat(Input()->CurrentMediaType(), &m_in) || !GetWaveFormat(Output()->CurrentMediaType(), &m_out))
        return E_UNEXPECTED;
    m_llFramesOut = 0;
    // Bytes of a cut frame from the last run must not be joined to the first sample of this one.
    m_carry.clear();
    m_bPassThrough = SameFormat(m_in, m_out);
    // m_pSwr stays null in pass-through, and EndOfStream takes that as nothing to drain.
    if (m_bPassThrough) return S_OK;

    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, m_in.nChannels);
    av_channel_layout_default(&outLayout, m_out.nChannels);
    int err = swr_alloc_set_opts2(&m_pSwr, &outLayout, SampleFormatOf(m_out), static_cast<int>(m_out.nSamplesPerSec),
                                  &inLayout, SampleFormatOf(m_in), static_cast<int>(m_in.nSamplesPerSec), 0, nullptr);
    // The converter has its own copies of the layouts by now, so these go whether or not the
    // allocation succeeded.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (err < 0 || !m_pSwr) {
        FreeConverter();
        return E_OUTOFMEMORY;
    }
    // One channel to two copies it; more channels to two or one go by the system's down-mix (two to one takes
    // their mean), never by the converter's guess of a layout from the count.
    const std::vector<double> downmix = riff::DownmixGains(m_in.nChannels, m_out.nChannels);
    if (m_in.nChannels == 1 && m_out.nChannels == 2) {
        const double matrix[2] = {1.0, 1.0};
        // The matrix has one row for each output channel, and the last argument is the row length,
        // the input channel count: 1 here, m_in.nChannels below. It has to be set before swr_init,
        // which builds the mixing from it.
        err = swr_set_matrix(m_pSwr, matrix, 1);
    } else if (!downmix.empty()) {
        err = swr_set_matrix(m_pSwr, downmix.data(), m_in.nChannels);
    }
    if (err >= 0) err = swr_init(m_pSwr);
    if (err < 0) {
        FreeConverter();
        return E_FAIL;
    }
    return S_OK;
}

void CAcmWrapper::StopStreaming() { FreeConverter(); }

void CAcmWrapper::FreeConverter() {
    if (m_pSwr) swr_free(&m_pSwr);
    m_pSwr = nullptr;
}

// Needs m_in from StartStreaming. With 4-byte frames, a sample of 10 bytes gives 2 frames and
// leaves 2 bytes in m_carry; the next 10 bytes make 12 with them, which is 3 frames and no rest.
HRESULT CAcmWrapper::Transform(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    if (!data || length <= 0) return S_OK;
    const std::size_t align = m_in.nBlockAlign;
    const BYTE* bytes = data;
    std::size_t count = static_cast<std::size_t>(length);
    // A frame cut between two samples is joined with its rest.
    if (!m_carry.empty()) {
        m_joined.assign(m_carry.begin(), m_carry.end());
        m_joined.insert(m_joined.end(), data, data + length);
        bytes = m_joined.data();
        count = m_joined.size();
    }
    const std::size_t frames = count / align;
    std::vector<BYTE> carry(bytes + frames * align, bytes + count);
    HRESULT hr = S_OK;
    if (frames) hr = m_bPassThrough ? DeliverBytes(bytes, frames * align) : Convert(bytes, frames);
    // The carry is replaced even when delivery failed, so old bytes are not joined a second time.
    m_carry.swap(carry);
    return hr;
}

HRESULT CAcmWrapper::Convert(const BYTE* data, std::size_t frames) {
    // Null data drains what the converter still holds.
    const uint8_t* in = data;
    if (data && m_in.wFormatTag == WAVE_FORMAT_PCM && m_in.wBitsPerSample == 24) {
        const std::size_t samples = frames * m_in.nChannels;
        m_in32.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const BYTE* p = data + 3 * i;
            // The three little-endian bytes go to the top of the 32-bit value, which keeps the
            // sign and full scale: 00 00 80 becomes 0x80000000, the lowest value in both widths.
            m_in32[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                  static_cast<std::uint32_t>(p[1]) << 16 |
                                                  static_cast<std::uint32_t>(p[2]) << 24);
        }
        in = reinterpret_cast<const uint8_t*>(m_in32.data());
    }
    const int inFrames = static_cast<int>(frames);
    // An upper bound that includes input still held from earlier calls; the buffer gets 16 frames
    // more than that.
    const int capacity = swr_get_out_samples(m_pSwr, data ? inFrames : 0);
    if (capacity < 0) return E_FAIL;
    const int outSampleBytes = av_get_bytes_per_sample(SampleFormatOf(m_out));
    m_outBuf.resize(static_cast<std::size_t>(capacity + 16) * m_out.nChannels * outSampleBytes);
    uint8_t* out = m_outBuf.data();
    const int got = data ? swr_convert(m_pSwr, &out, capacity + 16, &in, inFrames)
                         : swr_convert(m_pSwr, &out, capacity + 16, nullptr, 0);
    if (got < 0) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    // No output is not an error: the resampler can hold its input back until more arrives.
    if (got == 0) return S_OK;
    const std::size_t samples = static_cast<std::size_t>(got) * m_out.nChannels;
    if (m_out.wFormatTag == WAVE_FORMAT_PCM && m_out.wBitsPerSample == 24) {
        m_packed.resize(samples * 3);
        const auto* s32 = reinterpret_cast<const std::int32_t*>(m_outBuf.data());
        for (std::size_t i = 0; i < samples; ++i) {
            // Round to the nearest 24-bit value, saturating at the top.
            const std::int64_t v = std::min<std::int64_t>((static_cast<std::int64_t>(s32[i]) + 128) >> 8, 0x7FFFFF);
            const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
            m_packed[3 * i] = static_cast<BYTE>(u);
            m_packed[3 * i + 1] = static_cast<BYTE>(u >> 8);
            m_packed[3 * i + 2] = static_cast<BYTE>(u >> 16);
        }
        return DeliverBytes(m_packed.data(), m_packed.size());
    }
    return DeliverBytes(m_outBuf.data(), samples * static_cast<std::size_t>(outSampleBytes));
}

HRESULT CAcmWrapper::DeliverBytes(const BYTE* data, std::size_t bytes) {
    // DeliverPcm gets the address of the frame counter, and EndOfStream watches that counter to
    // see whether a drain turn delivered something.
    return DeliverPcm(Output(), m_out, data, bytes, &m_llFramesOut);
}

HRESULT CAcmWrapper::EndOfStream() {
    if (m_pSwr && Output()->IsConnected()) {
        // What the converter still holds comes out before the end.
        for (int turn = 0; turn < 64; ++turn) {
            const std::size_t before = static_cast<std::size_t>(m_llFramesOut);
            const HRESULT hr = Convert(nullptr, 0);
            if (hr != S_OK) return hr;
            if (static_cast<std::size_t>(m_llFramesOut) == before) break;
        }
    }
    return CTransformFilter::EndOfStream();
}

}  // namespace dshow
