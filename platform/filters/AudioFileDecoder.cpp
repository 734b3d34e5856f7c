/*
 * Decodes one audio stream of a file into a queue of 16-bit PCM that callers drain in blocks. Open
 * picks the demuxer, then OpenStream picks the stream, fills the description and opens the
 * decoder; Read refuses to work before that. Read empties m_pending and, when it is empty, calls
 * Produce, which either converts a decoded frame into m_pending or feeds the decoder a packet from
 * NextPacket. Two flags carry the end: m_bDraining once the decoder was told that no packets
 * follow, m_bEnd once nothing more will be produced. Read and CountFrames advance the same
 * position, so counting uses the stream up.
 */
#include "platform/filters/AudioFileDecoder.h"

#include <cstring>
#include <limits>

#include "platform/dshow/MediaType.h"
#include "platform/filters/AdtsStreamStart.h"
#include "platform/libav/LocalInput.h"
#include "platform/tag/BareStreamLength.h"
#include "platform/win32/CString.h"
#include "platform/win32/Trace.h"

namespace filters {

namespace {

// The upper limit OpenStream accepts; DefaultChannelLayout has an ordered layout up to this count.
constexpr int kMaxChannels = 8;

// Nested opens (playlists, references to other files, external tracks) are refused: the filter reads the
// one file it was given.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool IsWma(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMAVOICE || id == AV_CODEC_ID_WMALOSSLESS;
}

// The codec is tested before the container, so WMA audio counts as WMA in whatever container it
// lies, while AMR inside an MP4 file counts as MP4.
LONG StreamKind(const AVFormatContext& format, const AVCodecParameters& audio) {
    const std::string name = format.iformat && format.iformat->name ? format.iformat->name : "";
    if (IsWma(audio.codec_id) || name == "asf") return MEDIAINFO_KIND_WMA;
    // libavformat names this demuxer with a comma-separated list of formats, so the name is
    // searched rather than compared.
    if (name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos) return MEDIAINFO_KIND_MP4;
    if (name == "amr" || name == "amrnb" || name == "amrwb") return MEDIAINFO_KIND_AMR;
    if (name == "qcp") return MEDIAINFO_KIND_QCP;
    if (name == "aac") return MEDIAINFO_KIND_RAW_AAC;
    return MEDIAINFO_KIND_OTHER;
}

// The container's duration is preferred and counts in AV_TIME_BASE units: 2,500,000 / 1000 gives
// 2500 ms. The stream's own counts in its time base: 441,000 ticks of 1/44100 s give 10,000 ms. 0
// means that neither is known.
double DurationMs(const AVFormatContext& format, const AVStream& stream) {
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return static_cast<double>(format.duration) / (AV_TIME_BASE / 1000);
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        return static_cast<double>(stream.duration) * av_q2d(stream.time_base) * 1000.0;
    return 0.0;
}

// Brings a 64-bit rate into a DWORD without wrapping: unknown or negative rates become 0, and
// 5,000,000,000 becomes 4,294,967,295.
DWORD ClampBitRate(int64_t bitRate) {
    if (bitRate <= 0) return 0;
    return bitRate > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                       : static_cast<DWORD>(bitRate);
}

}  // namespace

CAudioFileDecoder::CAudioFileDecoder() = default;

CAudioFileDecoder::~CAudioFileDecoder() {
    m_pFormat.reset();  // before the I/O it reads through
    // AVChannelLayout is a plain C struct that may own a channel map, and no member destructor
    // releases it.
    av_channel_layout_uninit(&m_outLayout);
    av_channel_layout_uninit(&m_inLayout);
}

HRESULT CAudioFileDecoder::Open(const std::u16string& path) {
    if (!libav::Load()) return E_FAIL;  // FFmpeg is not there: no file of its kinds can be read
    QuietLibavLog();
    m_info = MediaInfo{};
    HRESULT hr = m_file.OpenForReading(path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the input file");
    // The name only hints at the format by its extension; nothing is opened by it.
    const std::string name = CString(path).ToUtf8();
    hr = OpenFormat(name, nullptr);
    SONVEY_RETURN_IF_FAILED(hr, "reading the input's container");
    // Raw AAC with junk before its first frame is read from that frame on.
    const AVInputFormat* adts = m_pFormat->iformat;
    if (adts && adts->name && std::strcmp(adts->name, "aac") == 0) {
        if (const auto start = FindDisplacedAdtsStart(m_file.Fd())) {
            // The demuxer has to go before OpenFormat replaces m_pIo, because it still points to
            // the old I/O.
            m_pFormat.reset();
            SONVEY_FAIL_IF(!m_file.StartAt(*start), HRESULT_FROM_WIN32(ERROR_READ_FAULT),
                           "seeking to the first AAC frame");
            // adts is still valid although its context is gone: it points to the library's static
            // description of the demuxer. Passing it keeps the second open from choosing another
            // format.
            hr = OpenFormat(name, adts);
            SONVEY_RETURN_IF_FAILED(hr, "reading the AAC stream from its first frame");
        }
    }
    return OpenStream();
}

HRESULT CAudioFileDecoder::OpenFormat(const std::string& name, const AVInputFormat* known) {
    m_pIo = MakeReadIo(m_file);
    AVFormatContext* format = libav::Av().avformat_alloc_context();
    if (!m_pIo || !format) {
        // Either allocation may have failed; freeing a null context does nothing.
        libav::Av().avformat_free_context(format);
        return E_OUTOFMEMORY;
    }
    format->pb = m_pIo.get();
    // With this flag libavformat leaves pb alone when the input is closed, so m_pIo stays its
    // single owner.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseOpen;
    // A file that only a demuxer outside the local list would read (an SDP description, a playlist) is not
    // a file we know.
    if (libav::OpenLocalInput(&format, name.c_str(), known) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    // Ownership passes here, after the open succeeded, because the handle's deleter closes an
    // opened input.
    m_pFormat.reset(format);
    return S_OK;
}

HRESULT CAudioFileDecoder::OpenStream() {
    AVFormatContext* format = m_pFormat.get();
    // A failure here leaves streams whose parameters came from the header; they are tried as they are.
    libav::Av().avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_nStream = static_cast<int>(i);
            break;
        }
    }
    if (m_nStream < 0) return VFW_E_UNSUPPORTED_STREAM;
    // Lets the demuxer drop the packets of the other streams early; NextPacket still checks the
    // index of those it gets.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != m_nStream) format->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = format->streams[m_nStream];
    const AVCodecParameters* par = stream->codecpar;
    m_info.nStreamKind = StreamKind(*format, *par);
    m_info.dDurationMs = DurationMs(*format, *stream);
    // A bare stream's length is only estimated from its bit rate: its frames are counted instead.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
        (m_info.nStreamKind == MEDIAINFO_KIND_RAW_AAC || m_info.nStreamKind == MEDIAINFO_KIND_AMR)) {
        const tamtag::BareStreamLength counted =
            m_info.nStreamKind == MEDIAINFO_KIND_AMR ? tamtag::AmrLength(m_file.Fd()) : tamtag::AdtsLength(m_file.Fd());
        // dwFrames has 32 bits, so a larger count leaves the estimate in place. 80,000 samples at
        // 8000 Hz give 10,000 ms.
        if (counted.samples > 0 && counted.rate > 0 && counted.samples <= 0xFFFFFFFFu) {
            m_info.dwFrames = static_cast<DWORD>(counted.samples);
            m_info.dDurationMs = static_cast<double>(counted.samples) * 1000.0 / counted.rate;
        }
    }
    // The container's rate covers all of its streams, so it serves only when the stream states
    // none.
    m_info.dwBitRate = ClampBitRate(par->bit_rate > 0 ? par->bit_rate : format->bit_rate);
    // Values from the header, set before the decoder is opened so that the description has them
    // even if that fails. The decoder's own values replace them below.
    m_info.wChannels = static_cast<WORD>(par->ch_layout.nb_channels);
    m_info.dwSampleRate = par->sample_rate > 0 ? static_cast<DWORD>(par->sample_rate) : 0;

    const AVCodec* codec = libav::Av().avcodec_find_decoder(par->codec_id);
    if (!codec) return VFW_E_UNSUPPORTED_STREAM;
    m_pCodec.reset(libav::Av().avcodec_alloc_context3(codec));
    m_pFrame.reset(av_frame_alloc());
    m_pPacket.reset(libav::Av().av_packet_alloc());
    if (!m_pCodec || !m_pFrame || !m_pPacket) return E_OUTOFMEMORY;
    if (libav::Av().avcodec_parameters_to_context(m_pCodec.get(), par) < 0) return VFW_E_UNSUPPORTED_STREAM;
    // The decoder needs the unit of the packets' timestamps, which the copied parameters do not
    // carry.
    m_pCodec->pkt_timebase = stream->time_base;
    if (libav::Av().avcodec_open2(m_pCodec.get(), codec, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;

    // Opening the decoder can correct what the container claims, so its values win and the
    // container's fill the gaps.
    const int channels =
        m_pCodec->ch_layout.nb_channels > 0 ? m_pCodec->ch_layout.nb_channels : par->ch_layout.nb_channels;
    const int rate = m_pCodec->sample_rate > 0 ? m_pCodec->sample_rate : par->sample_rate;
    if (channels <= 0 || channels > kMaxChannels || rate <= 0) return VFW_E_UNSUPPORTED_STREAM;
    // A native layout names its speakers and is kept. Any other order gets the default for its
    // count, so that the converter has a defined output layout.
    if (m_pCodec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && m_pCodec->ch_layout.nb_channels == channels)
        av_channel_layout_copy(&m_outLayout, &m_pCodec->ch_layout);
    else
        m_outLayout = DefaultChannelLayout(channels);
    m_wfx = dshow::MakePcmFormat(static_cast<WORD>(channels), static_cast<DWORD>(rate), 16);
    m_info.wChannels = static_cast<WORD>(channels);
    m_info.dwSampleRate = static_cast<DWORD>(rate);
    m_info.bHasAudio = 1;
    return S_OK;
}

// The buffer must hold at least one whole frame: a capacity that rounds down to 0 returns S_FALSE,
// just as the end does.
HRESULT CAudioFileDecoder::Read(BYTE* buffer, std::size_t capacity, std::size_t* got) {
    *got = 0;
    if (!m_pCodec || m_wfx.nBlockAlign == 0) return E_UNEXPECTED;
    // Keeps frames whole across calls: with 4-byte stereo frames, 1023 bytes become 1020.
    capacity -= capacity % m_wfx.nBlockAlign;
    while (*got < capacity) {
        const std::size_t available = m_pending.size() - m_nPendingAt;
        if (available > 0) {
            const std::size_t n = available < capacity - *got ? available : capacity - *got;
            std::memcpy(buffer + *got, m_pending.data() + m_nPendingAt, n);
            *got += n;
            m_nPendingAt += n;
            if (m_nPendingAt == m_pending.size()) {
                m_pending.clear();
                m_nPendingAt = 0;
            }
            continue;
        }
        // Tested after the pending bytes, since Produce sets m_bEnd in the same step that appends
        // the converter's last samples.
        if (m_bEnd) break;
        const HRESULT hr = Produce();
        if (FAILED(hr)) {
            // What was read before the failure goes out first; the failure comes with the next call.
            if (*got > 0) {
                // Stops further decoding, so the next call finds nothing pending and returns the
                // deferred failure.
                m_bEnd = true;
                m_hrDeferred = hr;
                return S_OK;
            }
            return hr;
        }
    }
    if (*got > 0) return S_OK;
    return FAILED(m_hrDeferred) ? m_hrDeferred : S_FALSE;
}

unsigned long long CAudioFileDecoder::CountFrames() {
    std::vector<BYTE> block(std::size_t{1} << 16);
    unsigned long long frames = 0;
    for (;;) {
        std::size_t got = 0;
        const HRESULT hr = Read(block.data(), block.size(), &got);
        if (hr == S_FALSE) return frames;
        if (FAILED(hr)) return 0;
        // The division is exact, as Read delivers whole frames.
        frames += got / m_wfx.nBlockAlign;
    }
}

// One step of the decoder: a frame converted, a packet sent, or the end reached.
HRESULT CAudioFileDecoder::Produce() {
    // The decoder is emptied before it is fed, since one packet can give several frames. S_OK does
    // not promise new PCM; Read calls again until there is some or the end is reached.
    int ret = libav::Av().avcodec_receive_frame(m_pCodec.get(), m_pFrame.get());
    if (ret == 0) {
        const HRESULT hr = Convert(m_pFrame.get());
        av_frame_unref(m_pFrame.get());
        return hr;
    }
    // A draining decoder that asks for input gets none, so this also counts as the end.
    if (ret == AVERROR_EOF || (ret == AVERROR(EAGAIN) && m_bDraining)) {
        m_bEnd = true;
        return Convert(nullptr);  // what the converter still holds
    }
    if (ret != AVERROR(EAGAIN)) return OnDecodeError();
    bool end = false;
    HRESULT hr = NextPacket(&end);
    SONVEY_RETURN_IF_FAILED(hr, "reading a packet");
    if (end) {
        // A null packet starts draining: the frames the decoder still holds come out of the
        // following calls.
        libav::Av().avcodec_send_packet(m_pCodec.get(), nullptr);
        m_bDraining = true;
        return S_OK;
    }
    ret = libav::Av().avcodec_send_packet(m_pCodec.get(), m_pPacket.get());
    // The decoder keeps its own reference to the data, so the packet can be reused at once.
    libav::Av().av_packet_unref(m_pPacket.get());
    if (ret < 0 && ret != AVERROR(EAGAIN)) return OnDecodeError();
    return S_OK;
}

// On S_OK without the end, m_pPacket holds a packet of the chosen stream, which the caller must
// unref.
HRESULT CAudioFileDecoder::NextPacket(bool* end) {
    *end = false;
    for (;;) {
        const int ret = libav::Av().av_read_frame(m_pFormat.get(), m_pPacket.get());
        if (ret == 0) {
            if (m_pPacket->stream_index == m_nStream) return S_OK;
            libav::Av().av_packet_unref(m_pPacket.get());
            continue;
        }
        // A damaged end (a container cut short) ends the stream like the file's end.
        if (ret == AVERROR_EOF || (m_pFormat->pb && libav::Av().avio_feof(m_pFormat->pb))) {
            *end = true;
            return S_OK;
        }
        return ret == AVERROR(EIO) ? HRESULT_FROM_WIN32(ERROR_READ_FAULT) : VFW_E_INVALID_FILE_FORMAT;
    }
}

HRESULT CAudioFileDecoder::OnDecodeError() {
    // A failing last packet is a file cut inside its last frame: the stream ends with what came before.
    bool end = false;
    const HRESULT hr = NextPacket(&end);
    SONVEY_RETURN_IF_FAILED(hr, "reading past the failed packet");
    libav::Av().av_packet_unref(m_pPacket.get());
    // Another packet of this stream follows, so the damage lies in the middle and the stream
    // fails.
    if (!end) return VFW_E_INVALID_FILE_FORMAT;
    libav::Av().avcodec_send_packet(m_pCodec.get(), nullptr);
    m_bDraining = true;
    return S_OK;
}

// Builds the converter on the first frame and again whenever layout, sample format or rate
// changes; the output side stays as Format() states it.
HRESULT CAudioFileDecoder::ConfigureConverter(const AVFrame* frame) {
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && frame->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&in, &frame->ch_layout);
    else
        in = DefaultChannelLayout(frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : m_wfx.nChannels);
    if (m_pSwr && av_channel_layout_compare(&in, &m_inLayout) == 0 && frame->format == m_nInFormat &&
        frame->sample_rate == m_nInRate) {
        // The local copy is released here; on the other path m_inLayout takes it over and must not
        // share it.
        av_channel_layout_uninit(&in);
        return S_OK;
    }
    av_channel_layout_uninit(&m_inLayout);
    m_inLayout = in;
    m_nInFormat = frame->format;
    m_nInRate = frame->sample_rate > 0 ? frame->sample_rate : static_cast<int>(m_wfx.nSamplesPerSec);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &m_outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(m_wfx.nSamplesPerSec), &m_inLayout,
                            static_cast<AVSampleFormat>(m_nInFormat), m_nInRate, 0, nullptr) < 0) {
        m_pSwr.reset();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    m_pSwr.reset(swr);
    if (swr_init(swr) < 0) {
        m_pSwr.reset();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
}

// Appends the converted samples to m_pending. A null frame flushes the samples the converter holds
// back.
HRESULT CAudioFileDecoder::Convert(const AVFrame* frame) {
    if (frame) {
        const HRESULT hr = ConfigureConverter(frame);
        SONVEY_RETURN_IF_FAILED(hr, "the converter refused the decoded format");
    } else if (!m_pSwr) {
        // No converter means that no frame was ever converted, so nothing is held.
        return S_OK;
    }
    const int in = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples held from earlier calls, not the exact count.
    const int room = swr_get_out_samples(m_pSwr.get(), in);
    if (room < 0) return E_FAIL;
    if (room == 0) return S_OK;
    const std::size_t align = m_wfx.nBlockAlign;
    const std::size_t before = m_pending.size();
    m_pending.resize(before + static_cast<std::size_t>(room) * align);
    // Taken after the resize, which may move the buffer.
    uint8_t* out = m_pending.data() + before;
    const int made =
        swr_convert(m_pSwr.get(), &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
    // Trims the reserve to what was made: room for 1152 stereo frames is 4608 bytes, and 1100 made
    // leave 4400. A failed conversion leaves the queue as it was.
    m_pending.resize(before + (made > 0 ? static_cast<std::size_t>(made) * align : 0));
    return made < 0 ? E_FAIL : S_OK;
}

}  // namespace filters
