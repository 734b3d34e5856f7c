#include "platform/filters/Mp3DecoderFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/FilterClsids.h"
#include "platform/filters/MadInput.h"
#include "platform/riff/WaveFormat.h"
#include "platform/tag/MpegHeader.h"
#include "platform/win32/CString.h"
#include "platform/win32/Files.h"

namespace filters {

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
// No file has more damaged or foreign data before its first frame than this.
constexpr long kMaxSearchBytes = 1 << 20;

// The size of an ID3v2 tag at the start of the file (0 when there is none).
long Id3v2Size(std::FILE* file) {
    unsigned char h[10];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, file) != sizeof h) return 0;
    // The size bytes carry seven bits each, so one with its top bit set means this is no valid
    // tag.
    if (std::memcmp(h, "ID3", 3) != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) return 0;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257; with the 10-byte header the result is 267, or
    // 277 when the flag for a 10-byte footer is set.
    const long body = (static_cast<long>(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

// A 16-bit sample from libmad's fixed point, rounded and clipped.
inline std::int16_t Scale(mad_fixed_t sample) {
    // Adds half an output step before the shift. With libmad's 28 fraction bits the shift is 13,
    // so 0.5 (1 << 27) becomes 16384, and the clipped extremes become 32767 and -32768.
    sample += 1L << (MAD_F_FRACBITS - 16);
    if (sample >= MAD_F_ONE)
        sample = MAD_F_ONE - 1;
    else if (sample < -MAD_F_ONE)
        sample = -MAD_F_ONE;
    return static_cast<std::int16_t>(sample >> (MAD_F_FRACBITS + 1 - 16));
}

// True for the frame that carries a Xing, Info or VBRI header instead of sound.
bool IsInfoFrame(const mad_stream& stream) {
    if (!stream.this_frame || !stream.next_frame) return false;
    const std::size_t length = static_cast<std::size_t>(stream.next_frame - stream.this_frame);
    const std::size_t scan = std::min<std::size_t>(length, 64);
    // Starts after the 4-byte frame header and tries each offset, because the marker's place
    // depends on MPEG version and channel count; in MPEG-1 stereo it is 4 + 32 = 36.
    for (std::size_t i = 4; i + 4 <= scan; ++i) {
        const unsigned char* p = stream.this_frame + i;
        if (std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0 || std::memcmp(p, "VBRI", 4) == 0)
            return true;
    }
    return false;
}

}  // namespace

CMp3DecoderFilter::CMp3DecoderFilter() : CPcmFileSource(CLSID_TamrelMp3Decoder) {}

CMp3DecoderFilter::~CMp3DecoderFilter() {
    // The libmad structures hold nothing to finish until Restart has initialised them.
    if (m_bStreamInit) {
        mad_synth_finish(&m_synth);
        mad_frame_finish(&m_frame);
        mad_stream_finish(&m_stream);
    }
    if (m_pFile) std::fclose(m_pFile);
}

HRESULT CMp3DecoderFilter::OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) {
    m_pFile = ::fdopen(OpenRegularFileW(CString(path)), "rb");
    if (!m_pFile) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    m_lAudioStart = Id3v2Size(m_pFile);
    HRESULT hr = Restart();
    if (SUCCEEDED(hr)) {
        // The first frame that decodes fixes the format; the search is bounded so that a file of noise
        // is refused quickly.
        hr = VFW_E_INVALID_FILE_FORMAT;
        while (std::ftell(m_pFile) - m_lAudioStart < kMaxSearchBytes + static_cast<long>(kInputBytes)) {
            if (mad_frame_decode(&m_frame, &m_stream) == 0) {
                m_wChannels = static_cast<WORD>(MAD_NCHANNELS(&m_frame.header));
                m_dwRate = m_frame.header.samplerate;
                hr = m_dwRate ? S_OK : VFW_E_INVALID_FILE_FORMAT;
                break;
            }
            if (MAD_RECOVERABLE(m_stream.error)) continue;
            if (m_stream.error != MAD_ERROR_BUFLEN || !Refill()) break;
        }
    }
    if (FAILED(hr)) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return hr;
    }
    *wfx = riff::PcmWaveFormat(m_wChannels, m_dwRate, 16);
    // The encoder's delay and padding, where the Info frame records them.
    const tamtag::StreamStart start = tamtag::FindStreamStart(CString(path).ToUtf8());
    if (const std::uint64_t samples = tamtag::GaplessSamples(start); samples > 0) {
        m_ullSkipFrames = static_cast<std::uint64_t>(start.encoderDelay) + tamtag::kDecoderDelay;
        m_ullKeepFrames = samples;
    }
    // The run starts over from the first byte of audio.
    return Restart();
}

HRESULT CMp3DecoderFilter::Restart() {
    if (m_bStreamInit) {
        mad_synth_finish(&m_synth);
        mad_frame_finish(&m_frame);
        mad_stream_finish(&m_stream);
    }
    mad_stream_init(&m_stream);
    mad_frame_init(&m_frame);
    mad_synth_init(&m_synth);
    m_bStreamInit = true;
    m_input.assign(kInputBytes + kMadTailBytes, 0);
    m_bEof = m_bGuardAdded = false;
    m_bFirstFrame = true;
    m_bEnded = false;
    m_pcm.clear();
    m_nPcmUsed = 0;
    m_ullSkipLeft = m_ullSkipFrames;
    m_ullFramesGiven = 0;
    if (std::fseek(m_pFile, m_lAudioStart, SEEK_SET) != 0) return E_FAIL;
    mad_stream_buffer(&m_stream, m_input.data(), 0);
    return Refill() ? S_OK : VFW_E_FILE_TOO_SHORT;
}

bool CMp3DecoderFilter::Refill() {
    if (m_bGuardAdded) return false;
    std::size_t keep = 0;
    if (m_stream.next_frame) {
        keep = static_cast<std::size_t>(m_stream.bufend - m_stream.next_frame);
        std::memmove(m_input.data(), m_stream.next_frame, keep);
    }
    // A frame larger than the whole buffer cannot be: drop what is held and go on.
    if (keep >= kInputBytes) keep = 0;
    std::size_t got = 0;
    if (!m_bEof) {
        got = std::fread(m_input.data() + keep, 1, kInputBytes - keep, m_pFile);
        if (got < kInputBytes - keep) m_bEof = true;
    }
    if (got == 0 && m_bEof) {
        // The last frame needs MAD_BUFFER_GUARD zero bytes after it to be decoded.
        std::memset(m_input.data() + keep, 0, MAD_BUFFER_GUARD);
        got = MAD_BUFFER_GUARD;
        m_bGuardAdded = true;
    }
    // Zeros behind the bytes fed, for a frame whose decode reads past them (MadInput.h).
    std::memset(m_input.data() + keep + got, 0, m_input.size() - keep - got);
    mad_stream_buffer(&m_stream, m_input.data(), keep + got);
    return true;
}

HRESULT CMp3DecoderFilter::Rewind() { return Restart(); }

HRESULT CMp3DecoderFilter::NextFrame() {
    for (;;) {
        if (StopRequested()) return S_FALSE;
        if (mad_frame_decode(&m_frame, &m_stream) != 0) {
            if (MAD_RECOVERABLE(m_stream.error)) continue;
            if (m_stream.error == MAD_ERROR_BUFLEN && Refill()) continue;
            return S_FALSE;
        }
        const bool first = m_bFirstFrame;
        m_bFirstFrame = false;
        if (first && IsInfoFrame(m_stream)) continue;
        if (m_frame.header.samplerate != m_dwRate) return S_FALSE;
        break;
    }
    mad_synth_frame(&m_synth, &m_frame);
    const mad_pcm& pcm = m_synth.pcm;
    const std::size_t frames = pcm.length;
    m_pcm.resize(frames * m_wChannels * 2);
    m_nPcmUsed = 0;
    auto* out = reinterpret_cast<std::int16_t*>(m_pcm.data());
    if (m_wChannels == pcm.channels) {
        for (std::size_t i = 0; i < frames; ++i)
            for (unsigned c = 0; c < pcm.channels; ++c) *out++ = Scale(pcm.samples[c][i]);
    } else if (m_wChannels == 2) {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int16_t s = Scale(pcm.samples[0][i]);
            *out++ = s;
            *out++ = s;
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) *out++ = Scale((pcm.samples[0][i] >> 1) + (pcm.samples[1][i] >> 1));
    }
    Trim(frames);
    return S_OK;
}

void CMp3DecoderFilter::Trim(std::size_t frames) {
    const std::size_t frameBytes = std::size_t{m_wChannels} * 2;
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(m_ullSkipLeft, frames));
    m_ullSkipLeft -= skipped;
    m_nPcmUsed = skipped * frameBytes;
    std::uint64_t given = frames - skipped;
    if (m_ullKeepFrames > 0) {
        given = std::min(given, m_ullKeepFrames - m_ullFramesGiven);
        m_pcm.resize(m_nPcmUsed + static_cast<std::size_t>(given) * frameBytes);
    }
    m_ullFramesGiven += given;
}

HRESULT CMp3DecoderFilter::Decode(BYTE* buffer, LONG size, LONG* written) {
    *written = 0;
    while (*written < size) {
        if (m_nPcmUsed == m_pcm.size()) {
            // A gapless stream ends after its encoded length, before the encoder's padding.
            const bool complete = m_ullKeepFrames > 0 && m_ullFramesGiven >= m_ullKeepFrames;
            if (m_bEnded || complete || NextFrame() != S_OK) {
                m_bEnded = true;
                return S_FALSE;
            }
            continue;
        }
        const std::size_t n = std::min(m_pcm.size() - m_nPcmUsed, static_cast<std::size_t>(size - *written));
        std::memcpy(buffer + *written, m_pcm.data() + m_nPcmUsed, n);
        m_nPcmUsed += n;
        *written += static_cast<LONG>(n);
    }
    return S_OK;
}

}  // namespace filters
