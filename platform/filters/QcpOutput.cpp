/*
 * Encodes speech at 8000 Hz mono into a QCP file, one frame behind the input because the encoder
 * takes the following frame as look-ahead. Write feeds the converter, EncodeFromFifo takes
 * 160-sample frames from its FIFO, and EncodePending encodes the frame held in m_pending into
 * m_buffer, which is written out in blocks. Open comes first; Finish drains these stages in order
 * and then replaces the provisional header.
 */
#include "platform/filters/QcpOutput.h"

#include <cstring>

#include "platform/qcelp/QcpFile.h"
#include "platform/win32/Trace.h"

namespace filters {

namespace {
constexpr std::size_t kBufferBytes = 16 * 1024;
// A RIFF chunk holds at most 4 GiB; a packet count past what that allows is refused rather than wrapped.
constexpr std::uint32_t kMaxDataBytes = 0xFFFFFF00u;
}  // namespace

CQcpOutput::CQcpOutput(qcelp::CQcelpEncoder::Mode mode) : m_mode(mode) {}

CQcpOutput::~CQcpOutput() {
    // An output dropped without Finish is still completed, but the result is lost here; a caller
    // that needs it calls Finish itself.
    if (m_bOpen) Finish();
}

HRESULT CQcpOutput::Open(const std::u16string& path, const WAVEFORMATEX& wfx) {
    if (m_bOpen) return E_UNEXPECTED;
    AVChannelLayout mono = DefaultChannelLayout(1);
    // The converter is opened before the file is created, so a refused format leaves an existing
    // file untouched.
    HRESULT hr = m_converter.Open(wfx, AV_SAMPLE_FMT_S16, kRate, mono);
    SONVEY_RETURN_IF_FAILED(hr, "the converter refused the format");
    m_pEncoder = std::make_unique<qcelp::CQcelpEncoder>(m_mode);
    hr = m_file.CreateForWriting(path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the output file");
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes + 64);
    m_nPackets = m_nDataBytes = 0;
    m_bPending = false;
    // The header of an empty file, completed at the end.
    std::uint8_t header[qcelp::kQcpHeaderBytes];
    qcelp::MakeQcpHeader(0, 0, header);
    if (!m_file.WriteAll(header, sizeof header)) {
        m_file.Close();
        SONVEY_FAIL(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "writing the QCP header");
    }
    // Set last: after a failed Open, Write and Finish refuse and the destructor does not try to
    // complete a file.
    m_bOpen = true;
    return S_OK;
}

HRESULT CQcpOutput::Write(const BYTE* data, std::size_t bytes) {
    if (!m_bOpen) return E_UNEXPECTED;
    const HRESULT hr = m_converter.Convert(data, bytes);
    SONVEY_RETURN_IF_FAILED(hr, "converting the samples");
    return EncodeFromFifo(false);
}

HRESULT CQcpOutput::EncodePending(const std::int16_t* lookAhead) {
    std::uint8_t packet[1 + qcelp::kMaxPayloadBytes];
    const std::size_t n = m_pEncoder->EncodeFrame(m_pending, lookAhead, packet);
    // The subtraction avoids a sum that could wrap in 32 bits. The check comes before the counters
    // change, so a refused packet is not counted.
    SONVEY_FAIL_IF(m_nDataBytes > kMaxDataBytes - n, E_FAIL, "the QCP data chunk would pass 4 GiB");
    m_buffer.insert(m_buffer.end(), packet, packet + n);
    ++m_nPackets;
    m_nDataBytes += static_cast<std::uint32_t>(n);
    if (m_buffer.size() >= kBufferBytes) {
        const HRESULT hr = FlushBuffer();
        SONVEY_RETURN_IF_FAILED(hr, "writing the output file");
    }
    return S_OK;
}

HRESULT CQcpOutput::EncodeFromFifo(bool all) {
    AVAudioFifo* fifo = m_converter.Fifo();
    // The first 400 samples give two frames: the first is encoded, the second waits in m_pending,
    // and 80 samples stay in the FIFO for the next Write.
    while (av_audio_fifo_size(fifo) >= kFrameSamples || (all && av_audio_fifo_size(fifo) > 0)) {
        // Zeroed for each frame, so 100 samples left at the end are followed by 60 zeros.
        std::int16_t speech[kFrameSamples] = {};
        void* planes[1] = {speech};
        if (av_audio_fifo_read(fifo, planes, kFrameSamples) <= 0) return E_FAIL;
        // Each frame is encoded once the next one, its look-ahead, is there.
        if (m_bPending) {
            // The waiting frame must be encoded before the copy below replaces it.
            const HRESULT hr = EncodePending(speech);
            if (FAILED(hr)) return hr;
        }
        std::memcpy(m_pending, speech, sizeof speech);
        m_bPending = true;
    }
    if (all && m_bPending) {
        m_bPending = false;
        return EncodePending(nullptr);
    }
    return S_OK;
}

HRESULT CQcpOutput::FlushBuffer() {
    const bool ok = m_buffer.empty() || m_file.WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CQcpOutput::Finish() {
    if (!m_bOpen) return E_UNEXPECTED;
    // Cleared first, so a second Finish is refused and the destructor does not complete the file
    // again.
    m_bOpen = false;
    HRESULT hr = m_converter.Flush();
    if (SUCCEEDED(hr)) hr = EncodeFromFifo(true);
    // RIFF pads a chunk of odd size.
    if (m_nDataBytes & 1u) m_buffer.push_back(0);
    const HRESULT flushed = FlushBuffer();
    // The first failure is the one returned; later steps still run.
    if (SUCCEEDED(hr)) hr = flushed;
    // The header for what is in the file, whatever stopped the run.
    std::uint8_t header[qcelp::kQcpHeaderBytes];
    qcelp::MakeQcpHeader(m_nPackets, m_nDataBytes, header);
    if (!m_file.WriteAllAt(0, header, sizeof header) && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    m_file.Close();
    return hr;
}

}  // namespace filters
