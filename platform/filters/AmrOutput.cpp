/*
 * Encodes audio as AMR narrowband behind the format's magic line. The converter turns the input
 * into mono 16-bit samples at kRate, and its FIFO holds them until a whole frame is there. Encoded
 * frames gather in m_buffer, which is written out in blocks of about 64 KiB, so the end of the
 * audio reaches the file only through Finish.
 */
#include "platform/filters/AmrOutput.h"
#include "platform/win32/Trace.h"

#include <opencore-amrnb/interf_enc.h>

namespace filters {

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr char kMagic[] = "#!AMR\n";
}  // namespace

// A mode outside MR475 to MR122 falls back to MR122.
CAmrOutput::CAmrOutput(LONG mode) : m_nMode(mode >= MR475 && mode <= MR122 ? static_cast<int>(mode) : MR122) {}

CAmrOutput::~CAmrOutput() {
    if (m_bOpen) Finish();
    if (m_pState) Encoder_Interface_exit(m_pState);
}

HRESULT CAmrOutput::Open(const std::u16string& path, const WAVEFORMATEX& wfx) {
    if (m_bOpen) return E_UNEXPECTED;
    AVChannelLayout mono = DefaultChannelLayout(1);
    HRESULT hr = m_converter.Open(wfx, AV_SAMPLE_FMT_S16, kRate, mono);
    SONVEY_RETURN_IF_FAILED(hr, "the converter refused the format");
    // The encoder state is created once and kept for later files until the destructor frees it.
    // The 0 turns discontinuous transmission off.
    if (!m_pState) m_pState = Encoder_Interface_init(0);
    if (!m_pState) return E_OUTOFMEMORY;
    hr = m_file.CreateForWriting(path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the output file");
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    // Byte by byte: g++ 12 misreads a range insert of a literal into the emptied buffer as an overflow.
    for (std::size_t i = 0; i + 1 < sizeof kMagic; ++i) m_buffer.push_back(static_cast<BYTE>(kMagic[i]));
    // Written at once, so that a file that cannot be written fails in Open and not in a later
    // Write.
    hr = FlushBuffer();
    if (FAILED(hr)) {
        m_file.Close();
        return hr;
    }
    m_bOpen = true;
    return S_OK;
}

HRESULT CAmrOutput::Write(const BYTE* data, std::size_t bytes) {
    if (!m_bOpen) return E_UNEXPECTED;
    const HRESULT hr = m_converter.Convert(data, bytes);
    SONVEY_RETURN_IF_FAILED(hr, "converting the samples");
    return EncodeFromFifo(false);
}

HRESULT CAmrOutput::EncodeFromFifo(bool all) {
    AVAudioFifo* fifo = m_converter.Fifo();
    while (av_audio_fifo_size(fifo) >= kFrameSamples || (all && av_audio_fifo_size(fifo) > 0)) {
        // Zeroed for each frame, so a short last read is padded with silence to the full length
        // the encoder expects.
        short speech[kFrameSamples] = {};
        void* planes[1] = {speech};
        if (av_audio_fifo_read(fifo, planes, kFrameSamples) <= 0) return E_FAIL;
        unsigned char frame[64];
        const int n = Encoder_Interface_Encode(m_pState, static_cast<Mode>(m_nMode), speech, frame, 0);
        if (n <= 0 || n > static_cast<int>(sizeof frame)) return E_FAIL;
        m_buffer.insert(m_buffer.end(), frame, frame + n);
        if (m_buffer.size() >= kBufferBytes) {
            const HRESULT hr = FlushBuffer();
            SONVEY_RETURN_IF_FAILED(hr, "writing the output file");
        }
    }
    return S_OK;
}

HRESULT CAmrOutput::FlushBuffer() {
    const bool ok = m_buffer.empty() || m_file.WriteAll(m_buffer.data(), m_buffer.size());
    // Emptied even after a failed write, so the same bytes are not written a second time.
    m_buffer.clear();
    return ok ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CAmrOutput::Finish() {
    if (!m_bOpen) return E_UNEXPECTED;
    m_bOpen = false;
    HRESULT hr = m_converter.Flush();
    if (SUCCEEDED(hr)) hr = EncodeFromFifo(true);
    // Frames encoded before a failure are still written out; the earlier error stays the one
    // returned.
    const HRESULT flushed = FlushBuffer();
    if (SUCCEEDED(hr)) hr = flushed;
    m_file.Close();
    return hr;
}

}  // namespace filters
