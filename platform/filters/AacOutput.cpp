/*
 * Encodes PCM to AAC with libavcodec and writes it through a libavformat muxer. Open prepares
 * encoder, muxer and converter before it creates the file. Write sends samples through the
 * converter into its FIFO, EncodeFromFifo cuts them into encoder frames, and Encode passes the
 * resulting packets to the muxer. Finish empties the FIFO, then the encoder, and writes the
 * trailer; Write and Finish are refused unless an Open has succeeded since the last Finish.
 */
#include "platform/filters/AacOutput.h"
#include "platform/win32/Trace.h"

namespace filters {

namespace {

constexpr int kMaxChannels = 8;

// The input's rate when the encoder takes it, else the lowest one above it (or the highest of all).
int EncoderRate(const AVCodec& codec, int rate) {
    // No list means that the encoder states no restriction. A list ends with a zero; one of 48000,
    // 44100 and 32000 gives 48000 for an input of 46000, and also for 96000, where nothing higher
    // exists.
    if (!codec.supported_samplerates) return rate;
    int best = 0, highest = 0;
    for (const int* r = codec.supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (best == 0 || *r < best)) best = *r;
        if (*r > highest) highest = *r;
    }
    return best ? best : highest;
}

// A layout the encoder takes with the input's channel count, else stereo.
AVChannelLayout EncoderLayout(const AVCodec& codec, int channels) {
    if (channels <= kMaxChannels) {
        if (!codec.ch_layouts) return DefaultChannelLayout(channels);
        for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l) {
            if (l->nb_channels == channels) {
                // av_channel_layout_copy releases what its target held, so the target must start
                // out zeroed.
                AVChannelLayout copy{};
                av_channel_layout_copy(&copy, l);
                return copy;
            }
        }
    }
    return DefaultChannelLayout(2);
}

HRESULT WriteFault() { return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); }

}  // namespace

CAacOutput::CAacOutput(Container container, LONG bitRate) : m_container(container), m_nBitRate(bitRate) {}

CAacOutput::~CAacOutput() {
    // The result of this Finish is lost; a caller that needs to know whether the file was
    // completed has to call Finish itself.
    if (m_bOpen) Finish();
}

HRESULT CAacOutput::Open(const std::u16string& path, const WAVEFORMATEX& wfx) {
    if (m_bOpen) return E_UNEXPECTED;
    if (!libav::Load()) return E_FAIL;  // FFmpeg is not there: no encoder
    QuietLibavLog();
    const AVCodec* codec = libav::Av().avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return VFW_E_UNSUPPORTED_STREAM;
    m_pCodec.reset(libav::Av().avcodec_alloc_context3(codec));
    m_pFrame.reset(av_frame_alloc());
    m_pPacket.reset(libav::Av().av_packet_alloc());
    if (!m_pCodec || !m_pFrame || !m_pPacket) return E_OUTOFMEMORY;

    AVCodecContext* ctx = m_pCodec.get();
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = EncoderRate(*codec, static_cast<int>(wfx.nSamplesPerSec));
    ctx->ch_layout = EncoderLayout(*codec, wfx.nChannels);
    // Without a requested rate each channel gets 64000 bit/s, so stereo is encoded at 128000.
    ctx->bit_rate = m_nBitRate > 0 ? m_nBitRate : 64000 * ctx->ch_layout.nb_channels;
    // One tick is one sample, which lets EncodeFromFifo use a plain sample count as the timestamp.
    ctx->time_base = AVRational{1, ctx->sample_rate};

    AVFormatContext* format = nullptr;
    if (libav::Av().avformat_alloc_output_context2(&format, nullptr, m_container == Container::M4a ? "ipod" : "adts",
                                                   nullptr) < 0)
        return E_OUTOFMEMORY;
    m_pFormat.reset(format);
    // Such containers keep the codec's setup data in their own header instead of in the stream.
    // The encoder has to know before avcodec_open2, which produces that data.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (libav::Av().avcodec_open2(ctx, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    m_pStream = libav::Av().avformat_new_stream(format, nullptr);
    if (!m_pStream || libav::Av().avcodec_parameters_from_context(m_pStream->codecpar, ctx) < 0) return E_OUTOFMEMORY;
    m_pStream->time_base = ctx->time_base;
    HRESULT hr = m_converter.Open(wfx, ctx->sample_fmt, ctx->sample_rate, ctx->ch_layout);
    SONVEY_RETURN_IF_FAILED(hr, "the converter refused the format");

    // Everything that can refuse the format has; now the file.
    hr = m_file.CreateForWriting(path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the output file");
    m_pIo = MakeWriteIo(m_file);
    if (!m_pIo) return E_OUTOFMEMORY;
    // The I/O context belongs to m_pIo; the custom flag tells libavformat that it is not its own
    // to close.
    format->pb = m_pIo.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (libav::Av().avformat_write_header(format, nullptr) < 0) {
        m_file.Close();
        return WriteFault();
    }
    m_llPts = 0;
    m_bOpen = true;
    return S_OK;
}

HRESULT CAacOutput::Write(const BYTE* data, std::size_t bytes) {
    if (!m_bOpen) return E_UNEXPECTED;
    const HRESULT hr = m_converter.Convert(data, bytes);
    SONVEY_RETURN_IF_FAILED(hr, "converting the samples");
    return EncodeFromFifo(false);
}

// Encodes every whole frame the FIFO holds, and with `all` the short last one too.
HRESULT CAacOutput::EncodeFromFifo(bool all) {
    AVAudioFifo* fifo = m_converter.Fifo();
    // With a frame size of 1024, a FIFO of 2500 samples gives two frames and keeps 452 for the
    // next call; with `all` those 452 go out as a short frame.
    const int frameSize = m_pCodec->frame_size > 0 ? m_pCodec->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
        AVFrame* frame = m_pFrame.get();
        // The encoder may still hold a reference to the previous buffer, so each frame gets a new
        // one instead of overwriting the old.
        av_frame_unref(frame);
        frame->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo));
        frame->format = m_pCodec->sample_fmt;
        frame->sample_rate = m_pCodec->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &m_pCodec->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
            return E_OUTOFMEMORY;
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples) < frame->nb_samples)
            return E_FAIL;
        frame->pts = m_llPts;
        m_llPts += frame->nb_samples;
        const HRESULT hr = Encode(frame);
        SONVEY_RETURN_IF_FAILED(hr, "encoding a frame");
    }
    return S_OK;
}

// Sends a frame (null: the end) and writes every packet the encoder gives back.
HRESULT CAacOutput::Encode(const AVFrame* frame) {
    if (libav::Av().avcodec_send_frame(m_pCodec.get(), frame) < 0) return E_FAIL;
    for (;;) {
        const int ret = libav::Av().avcodec_receive_packet(m_pCodec.get(), m_pPacket.get());
        // EAGAIN means that the encoder wants more input, EOF that it is fully drained. Reading up
        // to that point also leaves it ready to accept the next frame.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return S_OK;
        if (ret < 0) return E_FAIL;
        // The muxer may have replaced the stream's time base while writing the header, so packet
        // times are converted from the encoder's.
        libav::Av().av_packet_rescale_ts(m_pPacket.get(), m_pCodec->time_base, m_pStream->time_base);
        m_pPacket->stream_index = m_pStream->index;
        const int written = libav::Av().av_write_frame(m_pFormat.get(), m_pPacket.get());
        // av_write_frame leaves the packet with the caller, so it is released before the result is
        // looked at.
        libav::Av().av_packet_unref(m_pPacket.get());
        if (written < 0) return WriteFault();
    }
}

HRESULT CAacOutput::Finish() {
    if (!m_bOpen) return E_UNEXPECTED;
    // Cleared first, so that neither a second call nor the destructor finishes the file again.
    m_bOpen = false;
    // Whatever failed on the way, the container is closed (an M4A's index written) with what it holds.
    HRESULT hr = m_converter.Flush();
    if (SUCCEEDED(hr)) hr = EncodeFromFifo(true);
    const HRESULT drained = Encode(nullptr);
    // The first failure is the one reported; later steps still run but do not replace it.
    if (SUCCEEDED(hr)) hr = drained;
    if (libav::Av().av_write_trailer(m_pFormat.get()) < 0 && SUCCEEDED(hr)) hr = WriteFault();
    // Bytes still buffered reach the file only here, and a failed write shows up in the context's
    // error field.
    libav::Av().avio_flush(m_pIo.get());
    if (m_pIo->error < 0 && SUCCEEDED(hr)) hr = WriteFault();
    // Released from the outside in: the muxer refers to the I/O context, and that one writes to
    // the file.
    m_pFormat.reset();
    m_pIo.reset();
    m_file.Close();
    return hr;
}

}  // namespace filters
