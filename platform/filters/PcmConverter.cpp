/*
 * Brings interleaved PCM, arriving in byte runs of any length, to one fixed sample format, rate
 * and layout with libswresample. Open has to succeed first: it builds the resampler and the FIFO
 * and drops a partial frame left from earlier input. Convert cuts the bytes into whole frames and
 * passes them in steps to ConvertFrames, which resamples into scratch planes and appends the
 * result to the FIFO. Flush takes the same path without input.
 */
#include "platform/filters/PcmConverter.h"
#include "platform/win32/Trace.h"

#include <cstring>

#include "platform/riff/ChannelMix.h"

namespace filters {

namespace {
// Bounds the scratch buffers however large a delivery is: 40000 frames go through as 16384, 16384
// and 7232.
constexpr int kMaxFramesPerStep = 16384;
}

CPcmConverter::CPcmConverter() = default;
CPcmConverter::~CPcmConverter() = default;

HRESULT CPcmConverter::Open(const WAVEFORMATEX& in, AVSampleFormat outFormat, int outRate,
                            const AVChannelLayout& outLayout) {
    const AVSampleFormat inFormat = SampleFormatOf(in.wFormatTag, in.wBitsPerSample);
    // Convert cuts frames by nBlockAlign, so it has to match the other fields: 24-bit stereo must
    // give 2 * 3 = 6.
    if (inFormat == AV_SAMPLE_FMT_NONE || in.nChannels == 0 || in.nSamplesPerSec == 0 ||
        in.nBlockAlign != in.nChannels * (in.wBitsPerSample / 8))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_in = in;
    m_outFormat = outFormat;
    m_nOutChannels = outLayout.nb_channels;
    AVChannelLayout inLayout = DefaultChannelLayout(in.nChannels);
    SwrContext* swr = nullptr;
    const int ret = swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate, &inLayout,
                                        inFormat, static_cast<int>(in.nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    m_pSwr.reset(swr);
    if (ret < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // Fewer channels out than in (more than two to stereo, any count to mono) go by the system's down-mix.
    const std::vector<double> downmix = riff::DownmixGains(in.nChannels, m_nOutChannels);
    // The matrix must be set before swr_init, which builds the mixing from it. An empty gain list
    // leaves the mix to the library.
    if (!downmix.empty() && swr_set_matrix(swr, downmix.data(), in.nChannels) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    if (swr_init(swr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    m_pFifo.reset(av_audio_fifo_alloc(outFormat, m_nOutChannels, 4096));
    if (!m_pFifo) return E_OUTOFMEMORY;
    const int planes = av_sample_fmt_is_planar(outFormat) ? m_nOutChannels : 1;
    m_planes.assign(static_cast<std::size_t>(planes), {});
    m_planePointers.assign(static_cast<std::size_t>(planes), nullptr);
    m_partial.clear();
    return S_OK;
}

HRESULT CPcmConverter::Convert(const BYTE* data, std::size_t bytes) {
    if (!m_pSwr) return E_UNEXPECTED;
    const std::size_t align = m_in.nBlockAlign;
    // With 4-byte frames, 3 bytes kept and 10 arriving, 1 byte completes the kept frame, 2 whole
    // frames follow and 1 byte is kept again.
    if (!m_partial.empty()) {
        const std::size_t take = std::min(align - m_partial.size(), bytes);
        m_partial.insert(m_partial.end(), data, data + take);
        data += take;
        bytes -= take;
        if (m_partial.size() < align) return S_OK;
        const HRESULT hr = ConvertFrames(m_partial.data(), 1);
        m_partial.clear();
        SONVEY_RETURN_IF_FAILED(hr, "converting the partial frame");
    }
    while (bytes >= align) {
        const std::size_t frames = std::min<std::size_t>(bytes / align, kMaxFramesPerStep);
        const HRESULT hr = ConvertFrames(data, static_cast<int>(frames));
        SONVEY_RETURN_IF_FAILED(hr, "converting the frames");
        data += frames * align;
        bytes -= frames * align;
    }
    // Less than one frame is left here, so `align - m_partial.size()` cannot wrap in the next
    // call.
    m_partial.assign(data, data + bytes);
    return S_OK;
}

HRESULT CPcmConverter::Flush() {
    if (!m_pSwr) return E_UNEXPECTED;
    return ConvertFrames(nullptr, 0);
}

HRESULT CPcmConverter::ConvertFrames(const BYTE* data, int frames) {
    const std::uint8_t* in = data;
    if (data && m_in.wBitsPerSample == 24) {
        // libswresample has no packed 24-bit format: widen to 32 bits first.
        const std::size_t samples = static_cast<std::size_t>(frames) * m_in.nChannels;
        m_wide.resize(samples);
        // The bytes fill the upper 24 bits, which keeps sign and scale: FF FF FF (-1) becomes
        // FFFFFF00 (-256).
        for (std::size_t i = 0; i < samples; ++i) {
            const BYTE* p = data + 3 * i;
            m_wide[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                  static_cast<std::uint32_t>(p[1]) << 16 |
                                                  static_cast<std::uint32_t>(p[2]) << 24);
        }
        in = reinterpret_cast<const std::uint8_t*>(m_wide.data());
    }
    // This upper bound counts samples still held in the resampler as well as the new ones.
    const int room = swr_get_out_samples(m_pSwr.get(), frames);
    if (room < 0) return E_FAIL;
    if (room == 0) return S_OK;
    int lineSize = 0;
    // lineSize is one channel's bytes for planar output and all channels' for interleaved, so it
    // fits each entry of m_planes.
    const int planeBytes = av_samples_get_buffer_size(&lineSize, m_nOutChannels, room, m_outFormat, 1);
    if (planeBytes < 0) return E_FAIL;
    for (std::size_t p = 0; p < m_planes.size(); ++p) {
        if (m_planes[p].size() < static_cast<std::size_t>(lineSize))
            m_planes[p].resize(static_cast<std::size_t>(lineSize));
        m_planePointers[p] = m_planes[p].data();
    }
    const std::uint8_t* inPlanes[1] = {in};
    // A null input makes swr_convert drain what it holds, which Flush relies on.
    const int made = swr_convert(m_pSwr.get(), m_planePointers.data(), room, data ? inPlanes : nullptr, frames);
    if (made < 0) return E_FAIL;
    if (made > 0 && av_audio_fifo_write(m_pFifo.get(), reinterpret_cast<void**>(m_planePointers.data()), made) < made)
        return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace filters
