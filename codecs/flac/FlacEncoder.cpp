/*
 * Feeds interleaved PCM to libFLAC and stores the FLAC stream it produces through a Win32 file
 * handle. Open configures the encoder before it creates the file, then registers three static
 * callbacks that get the object back through their last argument. Samples pass through Parted into
 * per-channel buffers, and libFLAC calls back to write, seek and tell. A non-null encoder pointer
 * marks an open stream: Write and Close return false without one.
 */
#include "codecs/flac/FlacEncoder.h"

#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"

CFlacEncoder::~CFlacEncoder() { Abandon(); }

CFlacEncoder::OpenResult CFlacEncoder::Open(const CString& path, unsigned channels, unsigned bits, unsigned rate,
                                            unsigned level, unsigned long long frames) {
    // Gives up any stream still open, so one object can write several files in turn.
    Abandon();
    m_pEncoder = FLAC__stream_encoder_new();
    if (!m_pEncoder) return OpenResult::NoEncoder;
    m_nChannels = channels;
    // libFLAC accepts these settings only before the stream is initialised; the && chain stops at
    // the first one refused.
    const bool set = FLAC__stream_encoder_set_channels(m_pEncoder, channels) &&
                     FLAC__stream_encoder_set_bits_per_sample(m_pEncoder, bits) &&
                     FLAC__stream_encoder_set_sample_rate(m_pEncoder, rate) &&
                     FLAC__stream_encoder_set_compression_level(m_pEncoder, level) &&
                     FLAC__stream_encoder_set_total_samples_estimate(m_pEncoder, frames);
    if (!set) {
        Abandon();
        return OpenResult::Refused;
    }
    m_hFile =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        // CloseFile and the callbacks test for null, so the invalid-handle value must not stay in
        // the member.
        m_hFile = nullptr;
        Abandon();
        return OpenResult::NotCreated;
    }
    // The settings are checked against each other (channels, width and rate within FLAC's limits) here.
    if (FLAC__stream_encoder_init_stream(m_pEncoder, &CFlacEncoder::WriteBytes, &CFlacEncoder::Seek,
                                         &CFlacEncoder::Tell, nullptr, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // The file already exists by now, so a refusal here leaves it at the path, closed.
        Abandon();
        return OpenResult::Refused;
    }
    return OpenResult::Opened;
}

// Splits interleaved samples into one buffer per channel: with two channels, L0 R0 L1 R1 becomes
// L0 L1 and R0 R1.
template <class Sample>
bool CFlacEncoder::Parted(const Sample* samples, unsigned frames, int shift) {
    if (!m_pEncoder) return false;
    m_channels.resize(m_nChannels);
    m_channelStarts.resize(m_nChannels);
    for (unsigned c = 0; c < m_nChannels; ++c) {
        std::vector<FLAC__int32>& channel = m_channels[c];
        // Buffers only grow, so a shorter last block reuses them. A resize may move the data,
        // which is why the start pointers are taken again on every call.
        if (channel.size() < frames) channel.resize(frames);
        const Sample* in = samples + c;
        // With shift 8, the left-justified 0x12345600 becomes the 24-bit 0x123456, and -256
        // becomes -1.
        for (unsigned f = 0; f < frames; ++f, in += m_nChannels) channel[f] = static_cast<FLAC__int32>(*in) >> shift;
        m_channelStarts[c] = channel.data();
    }
    return FLAC__stream_encoder_process(m_pEncoder, m_channelStarts.data(), frames);
}

bool CFlacEncoder::Write(const std::int16_t* samples, unsigned frames) { return Parted(samples, frames, 0); }

bool CFlacEncoder::Write(const std::int32_t* samples, unsigned frames, int shift) {
    return Parted(samples, frames, shift);
}

bool CFlacEncoder::Close() {
    if (!m_pEncoder) return false;
    // Finishing still calls the write, seek and tell callbacks, so the file has to stay open until
    // it returns.
    const bool finished = FLAC__stream_encoder_finish(m_pEncoder);
    FLAC__stream_encoder_delete(m_pEncoder);
    m_pEncoder = nullptr;
    CloseFile();
    return finished;
}

void CFlacEncoder::Abandon() {
    if (m_pEncoder) {
        // Deleting an encoder that was started finishes its stream first; the file is closed before that,
        // so nothing more reaches it.
        CloseFile();
        FLAC__stream_encoder_delete(m_pEncoder);
        m_pEncoder = nullptr;
    }
    CloseFile();
}

void CFlacEncoder::CloseFile() {
    if (m_hFile) CloseHandle(m_hFile);
    m_hFile = nullptr;
}

FLAC__StreamEncoderWriteStatus CFlacEncoder::WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t, uint32_t, void* self) {
    auto* encoder = static_cast<CFlacEncoder*>(self);
    while (bytes > 0) {
        // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 0x40000000
        // bytes.
        const auto piece = static_cast<DWORD>(bytes < 0x40000000u ? bytes : 0x40000000u);
        DWORD written = 0;
        // A short write counts as failure. The null test stops output once Abandon has closed the
        // file.
        if (!encoder->m_hFile || !WriteFile(encoder->m_hFile, buffer, piece, &written, nullptr) || written != piece)
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        buffer += piece;
        bytes -= piece;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus CFlacEncoder::Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    auto* encoder = static_cast<CFlacEncoder*>(self);
    if (!encoder->m_hFile || !SetFilePointerEx(encoder->m_hFile, static_cast<LONGLONG>(offset), nullptr, FILE_BEGIN))
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus CFlacEncoder::Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    auto* encoder = static_cast<CFlacEncoder*>(self);
    LONGLONG at = 0;
    // Moving by zero from the current position reports that position without changing it.
    if (!encoder->m_hFile || !SetFilePointerEx(encoder->m_hFile, 0, &at, FILE_CURRENT) || at < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
