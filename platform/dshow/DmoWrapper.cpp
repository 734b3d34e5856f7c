/*
 * Decodes WMA packets to 16-bit PCM with libavcodec inside a transform filter. While pins connect,
 * a short-lived decoder is opened for the input type, and the rate and channel count it reports
 * make the one output type that is offered and accepted. StartStreaming opens the decoder that is
 * kept; samples then pass through Transform, Decode, DeliverFrame and DeliverBytes, and
 * EndOfStream drains the decoder along the same path. Init has to come first, as no input type is
 * accepted before it. Once m_bOutputEnded is set, nothing more goes downstream until the next
 * StartStreaming.
 */
#include "platform/dshow/DmoWrapper.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/OutputPin.h"
#include "platform/libav/Libav.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {

// Wave-format tags of the WMA codecs and the decoders that read them.
struct WmaCodec {
    WORD tag;
    AVCodecID id;
};
constexpr WmaCodec kWmaCodecs[] = {
    {0x0160, AV_CODEC_ID_WMAV1},       {0x0161, AV_CODEC_ID_WMAV2},    {0x0162, AV_CODEC_ID_WMAPRO},
    {0x0163, AV_CODEC_ID_WMALOSSLESS}, {0x000A, AV_CODEC_ID_WMAVOICE},
};

AVCodecID CodecOfTag(WORD tag) {
    for (const WmaCodec& c : kWmaCodecs)
        if (c.tag == tag) return c.id;
    // ReadInputFormat turns this into a refused type.
    return AV_CODEC_ID_NONE;
}

// What the input's media type says: the wave format and the codec data after it.
struct InputFormat {
    WAVEFORMATEX wfx{};
    // Points into the media type's own format block, so it is valid only as long as that media
    // type is.
    const BYTE* extra = nullptr;
    std::size_t extraSize = 0;
};

bool ReadInputFormat(const AM_MEDIA_TYPE& mt, InputFormat* in) {
    if (!(mt.majortype == MEDIATYPE_Audio) || !(mt.formattype == FORMAT_WaveFormatEx) || !mt.pbFormat ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    std::memcpy(&in->wfx, mt.pbFormat, sizeof(WAVEFORMATEX));
    // The codec data is what cbSize gives, as far as the block holds it.
    in->extraSize = std::min<std::size_t>(in->wfx.cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
    // With a cbSize of 40 but only 10 bytes after the header, extraSize is 10; with no bytes there
    // the pointer stays null.
    in->extra = in->extraSize ? mt.pbFormat + sizeof(WAVEFORMATEX) : nullptr;
    // The decoder is chosen by the tag alone, so a subtype that disagrees with the tag is refused.
    if (!(mt.subtype == AudioSubtypeFromTag(in->wfx.wFormatTag))) return false;
    if (CodecOfTag(in->wfx.wFormatTag) == AV_CODEC_ID_NONE) return false;
    return in->wfx.nChannels >= 1 && in->wfx.nChannels <= 8 && in->wfx.nSamplesPerSec >= 1000 &&
           in->wfx.nSamplesPerSec <= 384000;
}

struct CodecContextDeleter {
    // The call nulls only the parameter c; it also frees the extradata that OpenDecoder attached.
    void operator()(AVCodecContext* c) const { libav::Av().avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// An opened decoder for the input format, or null when libavcodec does not take it.
CodecContextPtr OpenDecoder(const InputFormat& in) {
    if (!libav::Load()) return nullptr;  // FFmpeg is not there: no decoder
    const AVCodec* codec = libav::Av().avcodec_find_decoder(CodecOfTag(in.wfx.wFormatTag));
    if (!codec) return nullptr;
    CodecContextPtr ctx(libav::Av().avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    // These fields and the codec data have to be in place before avcodec_open2, where the decoder
    // sets itself up from them.
    av_channel_layout_default(&ctx->ch_layout, in.wfx.nChannels);
    ctx->sample_rate = static_cast<int>(in.wfx.nSamplesPerSec);
    ctx->block_align = in.wfx.nBlockAlign;
    // Bytes to bits: 16000 bytes per second become 128000.
    ctx->bit_rate = static_cast<int64_t>(in.wfx.nAvgBytesPerSec) * 8;
    ctx->bits_per_coded_sample = in.wfx.wBitsPerSample;
    if (in.extraSize) {
        // libavcodec may read past the end of the codec data, hence the zeroed padding, which
        // extradata_size does not count. The context frees this block itself, so it must come from
        // FFmpeg's allocator.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(in.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return nullptr;
        std::memcpy(ctx->extradata, in.extra, in.extraSize);
        ctx->extradata_size = static_cast<int>(in.extraSize);
    }
    if (libav::Av().avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// The 16-bit PCM format the decoder of that input gives; false when it does not open.
bool OutputFormatOf(const AM_MEDIA_TYPE& mt, WAVEFORMATEX* out) {
    InputFormat in;
    if (!ReadInputFormat(mt, &in)) return false;
    CodecContextPtr ctx = OpenDecoder(in);
    if (!ctx) return false;
    // Opening the decoder may settle these values differently from the wave header; the header
    // counts only where the decoder leaves them unset.
    const int channels = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : in.wfx.nChannels;
    const int rate = ctx->sample_rate > 0 ? ctx->sample_rate : static_cast<int>(in.wfx.nSamplesPerSec);
    *out = MakePcmFormat(static_cast<WORD>(channels), static_cast<DWORD>(rate), 16);
    return true;
}

}  // namespace

CDmoWrapper::CDmoWrapper() : CTransformFilter(CLSID_DMOWrapperFilter) {}

CDmoWrapper::~CDmoWrapper() { FreeDecoder(); }

HRESULT CDmoWrapper::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(riid, out);
}

HRESULT CDmoWrapper::Init(REFCLSID clsidDMO, REFCLSID catDMO) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (Input()->IsConnected() || Output()->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!(clsidDMO == CLSID_WMADecoderDMO) || !(catDMO == DMOCATEGORY_AUDIO_DECODER)) return REGDB_E_CLASSNOTREG;
    // Nothing clears this again; a second Init before connecting simply succeeds.
    m_bInitialised = true;
    return S_OK;
}

HRESULT CDmoWrapper::CheckInputType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!m_bInitialised) return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX out{};
    // A trial opening of the decoder decides, so codec data it cannot use is refused at connection
    // rather than at the start of streaming.
    return OutputFormatOf(*mt, &out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDmoWrapper::GetOutputType(int position, CMediaType* mt) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX out{};
    // The output type is derived from the input's current type, so the input has to be connected
    // before the output can offer one.
    if (!OutputFormatOf(Input()->CurrentMediaType(), &out)) return E_UNEXPECTED;
    *mt = MakeAudioMediaType(out);
    return S_OK;
}

HRESULT CDmoWrapper::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
    if (!in || !out) return E_POINTER;
    WAVEFORMATEX own{}, asked{};
    if (!OutputFormatOf(*in, &own)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(out->majortype == MEDIATYPE_Audio) || !(out->subtype == MEDIASUBTYPE_PCM) || !GetWaveFormat(*out, &asked))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // No conversion is offered: for 44100 Hz stereo input only 44100 Hz, 2 channels, 16 bits and a
    // block of 4 bytes pass; 48000 Hz is refused.
    const bool same = asked.wFormatTag == WAVE_FORMAT_PCM && asked.nChannels == own.nChannels &&
                      asked.nSamplesPerSec == own.nSamplesPerSec && asked.wBitsPerSample == 16 &&
                      asked.nBlockAlign == own.nBlockAlign;
    return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDmoWrapper::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    WAVEFORMATEX out{};
    if (!GetWaveFormat(Output()->CurrentMediaType(), &out)) return E_UNEXPECTED;
    return DecidePcmBufferSize(allocator, *request, out);
}

HRESULT CDmoWrapper::StartStreaming() {
    FreeDecoder();
    m_bOutputEnded = false;
    m_llFramesOut = 0;
    // m_pCodec stays null here, the mark by which Transform drops samples and EndOfStream skips
    // draining.
    if (!Input()->IsConnected() || !Output()->IsConnected()) return S_OK;
    InputFormat in;
    // m_out becomes the format that each decoded frame is compared with in DeliverFrame.
    if (!ReadInputFormat(Input()->CurrentMediaType(), &in) || !GetWaveFormat(Output()->CurrentMediaType(), &m_out))
        return E_UNEXPECTED;
    CodecContextPtr ctx = OpenDecoder(in);
    if (!ctx) return VFW_E_UNSUPPORTED_STREAM;
    m_pPacket = libav::Av().av_packet_alloc();
    m_pFrame = av_frame_alloc();
    if (!m_pPacket || !m_pFrame) {
        FreeDecoder();
        return E_OUTOFMEMORY;
    }
    // Set last, so a non-null m_pCodec means that the packet and frame exist too. Until here the
    // smart pointer frees the context on each early return.
    m_pCodec = ctx.release();
    return S_OK;
}

void CDmoWrapper::StopStreaming() { FreeDecoder(); }

// Copes with any part being absent, so it serves a half-finished start, a repeated stop and the
// destructor alike.
void CDmoWrapper::FreeDecoder() {
    if (m_pCodec) libav::Av().avcodec_free_context(&m_pCodec);
    if (m_pPacket) libav::Av().av_packet_free(&m_pPacket);
    if (m_pFrame) av_frame_free(&m_pFrame);
    if (m_pSwr) swr_free(&m_pSwr);
    m_pCodec = nullptr;
    m_pPacket = nullptr;
    m_pFrame = nullptr;
    m_pSwr = nullptr;
    m_nSwrFormat = -1;
}

HRESULT CDmoWrapper::Transform(IMediaSample* sample) {
    // Without a consumer there is nothing to decode for.
    if (!m_pCodec) return S_OK;
    // S_FALSE is DirectShow's answer for a stream that wants no more samples.
    if (m_bOutputEnded) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    // An empty sample must not reach Decode: a null pointer means drain there, and a drained
    // decoder takes no further packets.
    if (!data || length <= 0) return S_OK;
    return Decode(data, length);
}

HRESULT CDmoWrapper::Decode(const BYTE* data, int size) {
    int err = 0;
    if (data) {
        // The decoder reads a little past the end of a packet: a zeroed tail keeps that inside the buffer.
        m_padded.resize(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(m_padded.data(), data, static_cast<std::size_t>(size));
        std::memset(m_padded.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        m_pPacket->data = m_padded.data();
        m_pPacket->size = size;
        err = libav::Av().avcodec_send_packet(m_pCodec, m_pPacket);
        // The packet only borrowed m_padded, and libavcodec copies data that has no buffer
        // reference. Clearing the pointer keeps it from dangling when the next resize moves the
        // vector.
        m_pPacket->data = nullptr;
        m_pPacket->size = 0;
    } else {
        err = libav::Av().avcodec_send_packet(m_pCodec, nullptr);
    }
    // A packet that does not decode is skipped.
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) return S_OK;
    // One packet may give no frame or several. Taking them until the decoder wants input (EAGAIN)
    // or is drained (EOF) makes room for the next packet.
    for (;;) {
        err = libav::Av().avcodec_receive_frame(m_pCodec, m_pFrame);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
        // Damage found while decoding costs only the rest of this packet; the stream goes on.
        if (err < 0) return S_OK;
        const HRESULT hr = DeliverFrame(m_pFrame);
        // Released before the result is looked at, so leaving the loop early does not keep the
        // frame's buffers.
        av_frame_unref(m_pFrame);
        // S_FALSE leaves the loop too: after the output has ended, no later frame of the packet
        // may follow.
        if (hr != S_OK) return hr;
    }
}

HRESULT CDmoWrapper::DeliverFrame(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return S_OK;
    if (frame->ch_layout.nb_channels != m_out.nChannels ||
        frame->sample_rate != static_cast<int>(m_out.nSamplesPerSec)) {
        // Audio of another format would be mislabelled: the output ends before it.
        m_bOutputEnded = true;
        // The end goes downstream from here; EndOfStream sees the flag and does not send it a
        // second time.
        Output()->DeliverEndOfStream();
        return S_FALSE;
    }
    // nb_samples counts per channel: 2048 samples in stereo at 4 bytes per block are 8192 bytes.
    const std::size_t bytes = static_cast<std::size_t>(frame->nb_samples) * m_out.nBlockAlign;
    // This format is interleaved, so the first plane holds all channels and needs no conversion.
    // Planar and other sample types go through the resampler below.
    if (frame->format == AV_SAMPLE_FMT_S16) return DeliverBytes(frame->extended_data[0], bytes);
    // The converter is kept between frames and rebuilt only when the decoder's sample format
    // changes.
    if (!m_pSwr || m_nSwrFormat != frame->format) {
        if (m_pSwr) swr_free(&m_pSwr);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, m_out.nChannels);
        const int rate = static_cast<int>(m_out.nSamplesPerSec);
        // Rate and layout are the same on both sides, so only the sample type and interleaving
        // change. That is why a buffer for nb_samples frames is enough.
        int err = swr_alloc_set_opts2(&m_pSwr, &layout, AV_SAMPLE_FMT_S16, rate, &layout,
                                      static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (err >= 0 && m_pSwr) err = swr_init(m_pSwr);
        if (err < 0 || !m_pSwr) {
            if (m_pSwr) swr_free(&m_pSwr);
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return E_FAIL;
        }
        m_nSwrFormat = frame->format;
    }
    m_pcm.resize(bytes);
    uint8_t* out = m_pcm.data();
    const int got = swr_convert(m_pSwr, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    // The count that swr_convert returned decides the length, not the size of m_pcm.
    return DeliverBytes(m_pcm.data(), static_cast<std::size_t>(got) * m_out.nBlockAlign);
}

HRESULT CDmoWrapper::DeliverBytes(const BYTE* data, std::size_t bytes) {
    return DeliverPcm(Output(), m_out, data, bytes, &m_llFramesOut);
}

HRESULT CDmoWrapper::EndOfStream() {
    if (m_bOutputEnded) return S_OK;
    if (m_pCodec) {
        // What the decoder still holds comes out before the end.
        const HRESULT hr = Decode(nullptr, 0);
        SONVEY_RETURN_IF_FAILED(hr, "draining the decoder");
        // S_FALSE is not a failure code, so the flag has to be checked: a drained frame of another
        // format may have ended the output already.
        if (m_bOutputEnded) return S_OK;
    }
    return CTransformFilter::EndOfStream();
}

}  // namespace dshow
