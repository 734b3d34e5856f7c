/*
 * Renders PCM into an encoded or WAV file at the end of a filter graph and reports progress,
 * completion and failure by events. The setters store the file name and options while the filter
 * is stopped; OnStartRendering builds the output they select and starts m_thread with WriteOutput
 * and CompleteOutput as callbacks. DoRenderSample cuts the input at the stop position and hands it
 * to m_thread, and the end of input leads to CompleteOutput, which closes the file. On a stop, the
 * thread is told to quit and joined before the output is released.
 */
#include "platform/filters/TamrelEncoder.h"

#include <algorithm>

#include "platform/dshow/FilterClsids.h"
#include "platform/filters/AacOutput.h"
#include "platform/filters/AmrOutput.h"
#include "platform/filters/QcpOutput.h"
#include "platform/filters/WaveOutput.h"
#include "platform/win32/Trace.h"

namespace filters {

namespace {
constexpr WORD kWaveFormatIeeeFloat = 3;
constexpr LONG_PTR kProgressEveryMs = 100;
// The QCP bit rate that asks for every frame at full rate.
constexpr LONG kQcpFullRate = 14000;

// A name ending in ".qcp" (any case) asks kind 4 for the QCP layout.
bool IsQcpName(const std::u16string& name) {
    // A shorter name would make `size() - 4` wrap and substr throw.
    if (name.size() < 4) return false;
    std::u16string tail = name.substr(name.size() - 4);
    for (char16_t& c : tail)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return tail == u".qcp";
}
}  // namespace

CTamrelEncoder::CTamrelEncoder() : CBaseRenderer(CLSID_TamrelEncoder, u"In") {}

CTamrelEncoder::~CTamrelEncoder() = default;

HRESULT CTamrelEncoder::NonDelegatingQueryInterface(REFIID riid, void** out) {
    // Each interface is a base with its own pointer, so the cast has to name the one asked for.
    if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
    if (riid == IID_IEncoderSettings) return GetInterface(static_cast<IEncoderSettings*>(this), out);
    if (riid == IID_IEncoderBitrate) return GetInterface(static_cast<IEncoderBitrate*>(this), out);
    if (riid == IID_IEncoderControl) return GetInterface(static_cast<IEncoderControl*>(this), out);
    if (riid == IID_IEncoderStopPosition) return GetInterface(static_cast<IEncoderStopPosition*>(this), out);
    if (riid == IID_IEncoderOutputLength) return GetInterface(static_cast<IEncoderOutputLength*>(this), out);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, out);
}

HRESULT CTamrelEncoder::SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    // OnStartRendering reads the name and options once, so a change during a run would not reach
    // the open file. The other setters refuse it in the same way.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!*fileName) return E_INVALIDARG;
    m_fileName = fileName;
    return S_OK;
}

HRESULT CTamrelEncoder::GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const bool typed = InputPin()->IsConnected();
    return dshow::GiveCurrentFile(m_fileName, !m_fileName.empty(), typed ? &InputPin()->CurrentMediaType() : nullptr,
                                  fileName, pmt);
}

HRESULT CTamrelEncoder::SetSettings(const EncoderSettings* settings) {
    if (!settings) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // An unknown kind is refused before m_settings changes, so earlier settings stay in force and
    // MakeOutput meets just the kinds it handles.
    switch (settings->nOutputKind) {
    case ENCODER_KIND_AMR:
    case ENCODER_KIND_WAV:
    case ENCODER_KIND_M4A:
    case ENCODER_KIND_AAC:
        m_settings = *settings;
        m_bHaveSettings = true;
        return S_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT CTamrelEncoder::SetBitrate(const EncoderBitrate* bitrate) {
    if (!bitrate) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_bitrate = *bitrate;
    return S_OK;
}

HRESULT CTamrelEncoder::SetStopPosition(DWORD positionMs) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // 0 stands for no stop position: OnStartRendering then leaves m_ullStopBytes at 0 and the
    // whole input is written.
    m_dwStopMs = positionMs;
    return S_OK;
}

HRESULT CTamrelEncoder::SetExpectedBytes(unsigned long long bytes) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_ullExpectedBytes = bytes;
    return S_OK;
}

HRESULT CTamrelEncoder::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    WAVEFORMATEX wfx{};
    if (!(mt->majortype == MEDIATYPE_Audio) || !dshow::GetWaveFormat(*mt, &wfx)) return VFW_E_TYPE_NOT_ACCEPTED;
    const WORD bits = wfx.wBitsPerSample;
    // Subtype and format tag have to name the same coding, because the output is later opened from
    // the WAVEFORMATEX alone.
    const bool pcm = mt->subtype == MEDIASUBTYPE_PCM && wfx.wFormatTag == WAVE_FORMAT_PCM &&
                     (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt =
        mt->subtype == MEDIASUBTYPE_IEEE_FLOAT && wfx.wFormatTag == kWaveFormatIeeeFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign != wfx.nChannels * (bits / 8))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTamrelEncoder::OnStartRendering() {
    // Name and kind are given before the run.
    if (m_fileName.empty() || !m_bHaveSettings) return E_UNEXPECTED;
    // Cleared before the returns below, so DoRenderSample refuses samples if the start does not
    // get through.
    m_bStreaming = m_bInputEnded = false;
    m_ullAccepted = m_ullBytes = 0;
    m_llLastProgressMs = 0;
    // An unconnected filter starts without an output; with m_bStreaming false, DoRenderSample and
    // OnEndOfStream leave the thread alone.
    if (!InputPin()->IsConnected()) return S_OK;
    if (!dshow::GetWaveFormat(InputPin()->CurrentMediaType(), &m_wfx) || m_wfx.nAvgBytesPerSec == 0)
        return E_UNEXPECTED;
    m_ullStopBytes = 0;
    if (m_dwStopMs != 0) {
        // 1500 ms at 44100 Hz in 16-bit stereo are 66150 frames or 264600 bytes. The product needs
        // 64 bits, as 100000 ms at 48000 Hz already passes 32. At least one frame is taken,
        // because 0 bytes would mean no limit.
        const unsigned long long frames = static_cast<unsigned long long>(m_dwStopMs) * m_wfx.nSamplesPerSec / 1000;
        m_ullStopBytes = std::max<unsigned long long>(frames, 1) * m_wfx.nBlockAlign;
    }
    std::unique_ptr<CEncoderOutput> output = MakeOutput();
    if (!output) return E_UNEXPECTED;
    HRESULT hr = output->Open(m_fileName, m_wfx);
    SONVEY_RETURN_IF_FAILED(hr, "opening the output file");
    // Kept once it is open, so a failed Open leaves nothing to finish at the stop. It must be in
    // place before Start, whose callbacks use it.
    m_pOutput = std::move(output);
    // A WAV file only copies its input, which costs less on the delivering thread than handing it over.
    const auto mode = m_settings.nOutputKind == ENCODER_KIND_WAV ? CEncoderThread::Mode::CallerThread
                                                                 : CEncoderThread::Mode::OwnThread;
    hr = m_thread.Start([this](const BYTE* data, std::size_t bytes) { return WriteOutput(data, bytes); },
                        [this] { return CompleteOutput(); }, mode);
    if (FAILED(hr)) {
        // With no thread started, CompleteOutput will not run, so the file is closed here.
        m_pOutput->Finish();
        m_pOutput.reset();
        return hr;
    }
    m_bStreaming = true;
    return S_OK;
}

std::unique_ptr<CEncoderOutput> CTamrelEncoder::MakeOutput() const {
    switch (m_settings.nOutputKind) {
    case ENCODER_KIND_WAV: return std::make_unique<CWaveOutput>(m_ullExpectedBytes);
    case ENCODER_KIND_AAC: return std::make_unique<CAacOutput>(CAacOutput::Container::Adts, m_bitrate.nBitRate);
    case ENCODER_KIND_M4A: return std::make_unique<CAacOutput>(CAacOutput::Container::M4a, m_bitrate.nBitRate);
    case ENCODER_KIND_AMR:
        // This kind covers two formats: the file name or the coding code alone is enough to choose
        // QCP. A bit rate other than kQcpFullRate, including 0, gives variable rate.
        if (IsQcpName(m_fileName) || m_settings.nCodingCode == ENCODER_CODING_QCP)
            return std::make_unique<CQcpOutput>(m_bitrate.nBitRate == kQcpFullRate
                                                    ? qcelp::CQcelpEncoder::Mode::FullRate
                                                    : qcelp::CQcelpEncoder::Mode::Variable);
        return std::make_unique<CAmrOutput>(m_bitrate.nAmrMode);
    default: return nullptr;
    }
}

// Quit runs with no lock taken here, so that a waiting delivery can return and give up the receive
// lock before the base asks for it.
HRESULT CTamrelEncoder::Stop() {
    // The base stops the filter under the receive lock, which a delivery waiting for room in the queue holds.
    m_thread.Quit();
    return CBaseRenderer::Stop();
}

void CTamrelEncoder::OnStopRendering() {
    // The thread may still be inside WriteOutput or CompleteOutput, so it is joined before
    // m_pOutput is touched. If CompleteOutput has run, the pointer is already null and the file is
    // not finished twice.
    m_thread.Join();
    m_bStreaming = false;
    // A run stopped before its end still leaves a file whose header matches its data.
    if (m_pOutput) m_pOutput->Finish();
    m_pOutput.reset();
}

LONG_PTR CTamrelEncoder::PositionMs() const {
    // Counts the bytes the output has taken, not those accepted into the queue: 264600 bytes at
    // 176400 a second are 1500 ms.
    return m_wfx.nAvgBytesPerSec ? static_cast<LONG_PTR>(m_ullBytes * 1000ull / m_wfx.nAvgBytesPerSec) : 0;
}

HRESULT CTamrelEncoder::DoRenderSample(IMediaSample* sample) {
    // S_FALSE tells the upstream filter that no more samples are wanted.
    if (!m_bStreaming || m_bInputEnded) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    LONG length = sample->GetActualDataLength();
    if (!data || length <= 0) return S_OK;
    // Nothing past the stop position is written.
    if (m_ullStopBytes != 0 && m_ullAccepted + static_cast<unsigned long long>(length) > m_ullStopBytes)
        length = static_cast<LONG>(m_ullStopBytes - m_ullAccepted);
    const HRESULT hr = m_thread.Put(data, static_cast<std::size_t>(length));
    // Any result but S_OK goes back unchanged and uncounted, so m_ullAccepted holds what Put took
    // and does not pass the stop position.
    if (hr != S_OK) return hr;
    m_ullAccepted += static_cast<unsigned long long>(length);
    // With the stop at 264600 bytes and 262144 accepted, a 4096-byte sample is cut to 2456,
    // reaches the stop exactly and ends the input.
    if (m_ullStopBytes != 0 && m_ullAccepted >= m_ullStopBytes) {
        m_bInputEnded = true;
        m_thread.EndInput();
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CTamrelEncoder::WriteOutput(const BYTE* data, std::size_t bytes) {
    const HRESULT hr = m_pOutput->Write(data, bytes);
    if (FAILED(hr)) {
        // With a thread of its own, the delivery may have returned long before, so the graph
        // learns of the failure through this event.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    m_ullBytes += bytes;
    // One event for every 100 ms of audio now written, however long the samples are.
    const LONG_PTR position = PositionMs();
    // With the last event at 200 ms, a write that reaches 530 ms sends 300, 400 and 500; the
    // remaining 30 ms count towards the next write.
    while (position - m_llLastProgressMs >= kProgressEveryMs) {
        m_llLastProgressMs += kProgressEveryMs;
        NotifyEvent(EC_ENCODER_PROGRESS, m_llLastProgressMs, 0);
    }
    return S_OK;
}

HRESULT CTamrelEncoder::CompleteOutput() {
    // The file is finished and the output released before an event goes out, so a receiver of the
    // completion event finds the file complete.
    const HRESULT hr = m_pOutput->Finish();
    m_pOutput.reset();
    if (FAILED(hr)) {
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    NotifyEvent(EC_ENCODER_COMPLETE, PositionMs(), 0);
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CTamrelEncoder::OnEndOfStream() {
    // If the stop position has already ended the input, it is not ended again. The completion
    // events come from CompleteOutput, once the output is finished, not from here.
    if (m_bStreaming && !m_bInputEnded) {
        m_bInputEnded = true;
        m_thread.EndInput();
    }
    return S_OK;
}

HRESULT CTamrelEncoder::EndOfInput() {
    // Takes no state lock, so waiting for the thread does not hold up calls that need it.
    if (IsStopped()) return VFW_E_WRONG_STATE;
    return m_thread.EndInputAndWait();
}

}  // namespace filters
