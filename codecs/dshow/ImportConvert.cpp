/*
 * Converts an audio file directly into a WAV or compressed file within one graph, without going
 * through tracks. Both conversions first build a graph that would play the source, then
 * TakeOutRenderer cuts off the sound renderer and hands back the pin that fed it, and the encoder
 * is attached there instead. A compressed target also gets an ACM wrapper in between, to produce
 * the PCM format in dst->wfx. The steps share the toolkit's graph and depend on their order:
 * reset, build, take out, connect, run. WaitForGraph then runs the graph and reports progress to
 * the window.
 */
#include "codecs/dshow/ImportConvert.h"

#include <algorithm>
#include <cmath>

#include "codecs/dshow/EndOfInputProgress.h"
#include "codecs/dshow/GraphEncoder.h"
#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/Trace.h"

namespace {

// ConvertToAAC's own progress rule: the position's second s gives the per mille v = ceil(s x (1000 /
// duration)), in single precision and never past 1000; a message (1000, v) once per second. The run always
// goes to the end of the source: the duration is the probe's whole seconds, rounded, so a per mille of 1000
// is no sign that the source has ended. A source without a duration has no per mille to give: no message.
class CConvertProgress final : public CEndOfInputProgress {
public:
    CConvertProgress(GraphMessages messages, DWORD duration, IEncoderControl* control)
        : CEndOfInputProgress(messages, control),
          m_bHaveDuration(duration != 0),
          m_fStep(duration ? 1000.0f / static_cast<float>(duration) : 0.0f) {}

protected:
    // With a duration of 7 the step is about 142.86, so second 3 gives 428.57, reported as 429.
    // Second 8 would give 1143 and is held at 1000.
    Decision Decide(DWORD seconds) override {
        Decision d;
        if (!m_bHaveDuration) return d;
        const float product = static_cast<float>(seconds) * m_fStep;
        d.report = true;
        d.wParam = 1000;
        d.lParam = static_cast<LPARAM>(std::min(1000.0f, std::ceil(product)));
        return d;
    }

private:
    bool m_bHaveDuration;
    // Per mille per second of source; 0 without a duration, which avoids dividing by zero.
    float m_fStep;
};

// Kinds not named here count as AAC; only MEDIAINFO_KIND_NONE means there is no audio.
DWORD KindToFormat(LONG kind) {
    switch (kind) {
    case MEDIAINFO_KIND_NONE: return 0;
    case MEDIAINFO_KIND_AMR: return AF_AMR;
    case MEDIAINFO_KIND_WMA: return AF_WMA;
    case MEDIAINFO_KIND_QCP: return AF_QCP;
    default: return AF_AAC;
    }
}

}  // namespace

CImportConvert::CImportConvert() : m_toolkit(m_bStop) {
    m_dwAudioFormat = AF_CONVERT;
    m_nReserved = 0;
}

CImportConvert::~CImportConvert() = default;

// 12200 is left out of the table because it falls through to 7, as does a rate that is no mode
// rate. 5900 gives 2.
LONG CImportConvert::AmrModeIndex(DWORD bitRate) {
    static constexpr DWORD kModes[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200};
    for (LONG i = 0; i < static_cast<LONG>(std::size(kModes)); ++i)
        if (kModes[i] == bitRate) return i;
    return 7;
}

// The ceiling is 6 bits per sample per channel. At 8000 Hz mono it is 48000, so a request for 64
// kbit/s gives 48000; at 44100 Hz stereo it is 529200, so 128 gives 128000.
LONG CImportConvert::AacBitRate(DWORD kbitRate, const WAVEFORMATEX& wfx) {
    const LONG asked = static_cast<LONG>(kbitRate * 1000u);
    const LONG ceiling = static_cast<LONG>(6.0 * wfx.nSamplesPerSec + 0.5) * static_cast<LONG>(wfx.nChannels);
    return std::min(asked, ceiling);
}

int CImportConvert::OpenFile(CString path, CSoundFileInfo* info) {
    const HRESULT hr =
        m_toolkit.ProbeMediaInfo(path, info, KindToFormat, [](DWORD bitsPerSecond) { return bitsPerSecond; });
    return hr == S_OK ? 1 : 0;
}

// Needs a graph whose audio renderer is already connected. On success, upstream holds a reference
// to the output pin that fed it, now free for a new connection. The renderer itself stays in the
// graph, unconnected.
HRESULT CImportConvert::TakeOutRenderer(com::ComPtr<IPin>* upstream) {
    IGraphBuilder* graph = m_toolkit.Graph();
    com::ComPtr<IBaseFilter> renderer;
    HRESULT hr = filtrix::FindRenderer(graph, &MEDIATYPE_Audio, renderer.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "finding the renderer");
    // The search can succeed without finding a renderer, so the null pointer is turned into a
    // failure here.
    if (!renderer) return VFW_E_INVALIDMEDIATYPE;
    com::ComPtr<IPin> input;
    hr = filtrix::GetPin(renderer.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "the renderer has no input");
    hr = input->ConnectedTo(upstream->ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "the renderer is connected to nothing");
    // Disconnect breaks only the side of the pin it is given, so both ends need their own call.
    // Otherwise one pin would still count as connected.
    hr = graph->Disconnect(upstream->Get());
    SONVEY_RETURN_IF_FAILED(hr, "disconnecting the renderer");
    return graph->Disconnect(input.Get());
}

// The branches for known formats return S_OK even when a step inside them failed. Such a failure
// shows up in TakeOutRenderer, which then finds no renderer, or one connected to nothing.
HRESULT CImportConvert::BuildPlaybackGraph(const CSoundFileInfo& src) {
    IGraphBuilder* graph = m_toolkit.Graph();
    // The source's first output straight into a sound renderer.
    auto render = [this, graph](IPin* output) {
        com::ComPtr<IBaseFilter> renderer;
        com::ComPtr<IPin> input;
        if (FAILED(m_toolkit.AddFilter(CLSID_DSoundRender, FILTER_NAME_SOUND_RENDERER,
                                       renderer.ReleaseAndGetAddressOf(), CLSCTX_ALL)) ||
            FAILED(filtrix::GetPin(renderer.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf())))
            return;
        // ConnectDirect adds no filters in between, so the pin later taken over is the source's
        // own output. The null media type leaves the format to the two pins.
        graph->ConnectDirect(output, input.Get(), nullptr);
    };
    auto renderSource = [this, &src, &render](REFCLSID clsid, LPCWSTR name, DWORD context) {
        com::ComPtr<IBaseFilter> source;
        com::ComPtr<IPin> output;
        if (FAILED(m_toolkit.AddFilter(clsid, name, source.ReleaseAndGetAddressOf(), context)) ||
            FAILED(CGraphBuilding::LoadSource(source.Get(), src.strFilePath)) ||
            FAILED(filtrix::GetPin(source.Get(), PINDIR_OUTPUT, 0, output.ReleaseAndGetAddressOf())))
            return;
        // The local pointers may be released after this, because the graph holds its own
        // references to its filters.
        render(output.Get());
    };
    switch (src.dwAudioFormat) {
    case AF_MP3: renderSource(CLSID_TamrelMp3Decoder, FILTER_NAME_MP3_DECODER, CLSCTX_ALL); return S_OK;
    case AF_AMR:
    case AF_AAC:
    case AF_M4A: renderSource(CLSID_MediaSourceFilter, FILTER_NAME_FILE_SOURCE, CLSCTX_INPROC_SERVER); return S_OK;
    case AF_OGG: renderSource(CLSID_TamOggFilter, FILTER_NAME_OGG, CLSCTX_INPROC_SERVER); return S_OK;
    case AF_WMA: {
        com::ComPtr<IPin> decoderOutput;
        if (SUCCEEDED(CImportWma::AddWmaFrontEnd(m_toolkit, src.strFilePath, &decoderOutput)) && decoderOutput)
            render(decoderOutput.Get());
        return S_OK;
    }
    // Other formats are left to the graph manager, which picks the filters by itself. Here a
    // failure is returned directly.
    default: return graph->RenderFile(src.strFilePath.GetString(), nullptr);
    }
}

int CImportConvert::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    src->strWavePath = dst->strFilePath;
    hr = m_toolkit.Graph()->RenderFile(src->strFilePath.GetString(), nullptr);
    SONVEY_RETURN_IF_FAILED(hr, "building the playback graph");
    com::ComPtr<IPin> upstream;
    hr = TakeOutRenderer(&upstream);
    SONVEY_RETURN_IF_FAILED(hr, "taking out the renderer");
    GraphEncoder encoder;
    hr = encoder.Add(m_toolkit, dst->strFilePath, ENCODER_KIND_WAV, 3, true);
    // Connect, unlike ConnectDirect, may insert converting filters when the two pins share no
    // format.
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->Connect(upstream.Get(), encoder.input.Get());
    SONVEY_RETURN_IF_FAILED(hr, "connecting the WAV encoder");
    return CGraphToolkit::SlotResult(m_toolkit.WaitForGraph(
        CLimitProgress(GraphMessages{wnd, true}, limit, src->dwDuration, encoder.control.Get())));
}

int CImportConvert::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    LONG kind = 0, coding = 0;
    // Checked before the reset, so an unsupported target leaves the previous graph and
    // src->strWavePath untouched.
    SONVEY_FAIL_IF(!GraphEncoder::CompressedKind(dst->dwAudioFormat, true, &kind, &coding), 0,
                   "no encoder kind for the target format");
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    src->strWavePath = dst->strFilePath;
    hr = BuildPlaybackGraph(*src);
    SONVEY_RETURN_IF_FAILED(hr, "building the playback graph");
    com::ComPtr<IPin> upstream;
    hr = TakeOutRenderer(&upstream);
    SONVEY_RETURN_IF_FAILED(hr, "taking out the renderer");

    com::ComPtr<IBaseFilter> acm;
    com::ComPtr<IPin> acmInput, acmOutput;
    const dshow::CMediaType pcm = CGraphBuilding::PcmMediaType(dst->wfx);
    hr = m_toolkit.AddFilter(CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER, acm.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = filtrix::GetPin(acm.Get(), PINDIR_INPUT, 0, acmInput.ReleaseAndGetAddressOf());
    // The wrapper's input is connected before its output format is set, because the formats it can
    // produce depend on what it receives.
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->Connect(upstream.Get(), acmInput.Get());
    if (SUCCEEDED(hr))
        hr = CGraphBuilding::SetConverterOutputFormat(acm.Get(), &pcm, acmOutput.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "converting to the encoder's PCM");
    // A success without an output pin would leave nothing to connect to the encoder, so it ends
    // the conversion.
    if (!acmOutput) return VFW_E_NO_ACCEPTABLE_TYPES;

    GraphEncoder encoder;
    hr = encoder.Add(m_toolkit, dst->strFilePath, kind, coding, true);
    if (SUCCEEDED(hr)) {
        // Starts zeroed, so the field that the target's format does not use stays 0. dwBitRate is
        // read in bit/s for AMR and QCP, but in kbit/s for the rest.
        EncoderBitrate bitrate{};
        if (dst->dwAudioFormat == AF_AMR)
            bitrate.nAmrMode = AmrModeIndex(dst->dwBitRate);
        else if (dst->dwAudioFormat == AF_QCP)
            bitrate.nBitRate = static_cast<LONG>(dst->dwBitRate);
        else
            bitrate.nBitRate = AacBitRate(dst->dwBitRate, dst->wfx);
        hr = CGraphBuilding::SetEncoderBitrate(encoder.filter.Get(), bitrate);
    }
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->Connect(acmOutput.Get(), encoder.input.Get());
    SONVEY_RETURN_IF_FAILED(hr, "connecting the encoder");
    return CGraphToolkit::SlotResult(
        m_toolkit.WaitForGraph(CConvertProgress(GraphMessages{wnd, true}, src->dwDuration, encoder.control.Get())));
}
