#include "codecs/dshow/GraphToolkit.h"

#include <cmath>

#include "codecs/dshow/OggLinkResampler.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/riff/ChunkWalk.h"
#include "platform/riff/RiffFile.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "platform/win32/ScopeGuard.h"
#include "platform/win32/Trace.h"

namespace {

// Lets the graph go; one that fails while going is let go all the same.
void ReleaseGraph(IGraphBuilder*& graph) {
    if (!graph) return;
    try {
        graph->Release();
    } catch (...) {}
    graph = nullptr;
}

// The WAV codec's conversion follows the write of the tracks, which took the first half of the per-mille
// scale: WM_IMPORT_PROGRESS (1000, (duration + seconds) x 1000 / (2 x duration)). The encoder reports many
// times a second of audio while the value moves at most once per second, and every message is sent and
// waited for: a value is sent only when it differs from the one sent before (the first always is).
class CSecondHalfProgress final : public CGraphProgress {
public:
    CSecondHalfProgress(CWnd* wnd, DWORD duration) : CGraphProgress({wnd, false}), m_dwDuration(duration) {}
    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override {
        *step = ProgressStep::Continue;
        if (!m_dwDuration) return S_OK;
        const DWORD seconds = positionMs / 1000;
        const DWORD perMille = (m_dwDuration + seconds) * 1000 / (2 * m_dwDuration);
        if (m_bSent && perMille == m_dwSent) return S_OK;
        Report(WM_IMPORT_PROGRESS, 1000, static_cast<LPARAM>(perMille));
        m_bSent = true;
        m_dwSent = perMille;
        return S_OK;
    }

private:
    DWORD m_dwDuration;
    bool m_bSent = false;
    DWORD m_dwSent = 0;
};

// The most sample bytes the conversion of the WAV file to `target` may write: the input's frames at the
// target's rate, with a second more for the converter's edges. 0 when the input's header cannot be read.
unsigned long long ExpectedOutputBytes(const CString& wavPath, const WAVEFORMATEX& target) {
    win32::ScopedHandle file(
        CreateFileW(wavPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return 0;
    riff::HandleFile bytes(file.Get());
    riff::WaveRules rules;
    rules.dataToEndOfFile = true;
    riff::WaveLayout layout;
    if (riff::ReadWaveLayout(bytes, rules, &layout) != riff::WaveVerdict::Ok) return 0;
    const WAVEFORMATEX& input = layout.format.wfx;
    if (input.nBlockAlign == 0 || input.nSamplesPerSec == 0) return 0;
    const unsigned long long frames = layout.dataLength / input.nBlockAlign;
    const unsigned long long outFrames =
        static_cast<unsigned long long>(static_cast<double>(frames) * target.nSamplesPerSec / input.nSamplesPerSec) +
        target.nSamplesPerSec;
    return outFrames * target.nBlockAlign;
}

}  // namespace

CGraphToolkit::CGraphToolkit(const std::atomic<int>& stopFlag) : m_stopFlag(stopFlag) {
    // Every graph this process builds may hold an Ogg filter that meets a chained link of another format.
    COggLinkResampler::Install();
}

CGraphToolkit::~CGraphToolkit() { ReleaseGraph(m_pGraph); }

HRESULT CGraphToolkit::ResetGraph() {
    ReleaseGraph(m_pGraph);
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&m_pGraph));
}

HRESULT CGraphToolkit::AddFilter(REFCLSID clsid, LPCWSTR name, IBaseFilter** filter, DWORD context) {
    return CGraphBuilding::AddFilter(m_pGraph, clsid, name, filter, context);
}

HRESULT CGraphToolkit::WaitForGraph(CGraphProgress& progress) {
    return CGraphRunner::RunToEnd(m_pGraph, m_stopFlag, progress);
}

void CGraphToolkit::SetLength(CSoundFileInfo* info, DWORD rate, double ms) {
    // floor(ms x 0.001 + 0.5), for whatever a filter reports: NaN and negative durations give 0, values
    // past the 32-bit range its top.
    const double s = std::floor(ms * 0.001 + 0.5);
    info->dwDuration = !(s > 0) ? 0 : s >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(s);
    // The frame count stays at its top rather than wrapping for a long, fast stream.
    const unsigned long long frames = static_cast<unsigned long long>(rate) * info->dwDuration;
    info->dwFrames = frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(frames);
}

HRESULT CGraphToolkit::ProbeMediaInfo(const CString& path, CSoundFileInfo* info, const KindTable& kinds,
                                      const BitRateRule& bitRate) {
    HRESULT hr = ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    SONVEY_FAIL_IF(!info, E_POINTER, "no record to fill");
    MediaInfo record{};
    com::ComPtr<IBaseFilter> source;
    hr = CoCreateInstance(CLSID_MediaSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                          IID_PPV_ARGS(source.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "making the media source filter");
    com::ComPtr<IMediaInfo> mediaInfo;
    hr = source.As(&mediaInfo);
    SONVEY_RETURN_IF_FAILED(hr, "the media source filter describes no files");
    hr = mediaInfo->GetMediaInfo(path.GetString(), &record);
    SONVEY_RETURN_IF_FAILED(hr, "describing the file");

    info->dwAudioFormat = kinds ? kinds(record.nStreamKind) : 0;
    if (record.bHasAudio != 0 && info->dwAudioFormat != 0) {
        info->wChannels = record.wChannels;
        info->wSampleRate = static_cast<WORD>(record.dwSampleRate);
        SetLength(info, record.dwSampleRate, record.dDurationMs);
        // A filter that counted the frames gives the length to the frame.
        if (record.dwFrames != 0) info->dwFrames = record.dwFrames;
        info->dwBitRate = bitRate ? bitRate(record.dwBitRate) : record.dwBitRate;
        // The PCM the file decodes to, which also holds the rate in full where wSampleRate keeps its low
        // 16 bits (rates above 65,535 Hz).
        info->wfx = riff::PcmWaveFormat(record.wChannels, record.dwSampleRate, 16);
        return S_OK;
    }
    info->dwAudioFormat = 0;
    SONVEY_FAIL(S_FALSE, "the file holds no audio stream");
}

HRESULT CGraphToolkit::AddMediaSource(const CString& path, IBaseFilter** source) {
    HRESULT hr = AddFilter(CLSID_MediaSourceFilter, FILTER_NAME_FILE_SOURCE, source);
    if (SUCCEEDED(hr)) hr = CGraphBuilding::LoadSource(*source, path);
    return hr;
}

HRESULT CGraphToolkit::AddWaveSource(const CString& wavPath, IBaseFilter** reader, IBaseFilter** parser) {
    HRESULT hr = AddFilter(CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE, reader);
    if (SUCCEEDED(hr)) hr = AddFilter(CLSID_WAVEParser, FILTER_NAME_WAV_PARSER, parser);
    if (SUCCEEDED(hr)) hr = CGraphBuilding::LoadSource(*reader, wavPath);
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_pGraph, *reader, *parser);
    return hr;
}

HRESULT CGraphToolkit::AddEncoder(const CString& outPath, LONG kind, LONG coding, IBaseFilter** encoder) {
    HRESULT hr = AddFilter(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, encoder);
    if (SUCCEEDED(hr)) hr = CGraphBuilding::SetSinkFileName(*encoder, outPath);
    if (SUCCEEDED(hr)) hr = CGraphBuilding::SetEncoderSettings(*encoder, kind, coding);
    return hr;
}

HRESULT CGraphToolkit::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF(!src || !dst, E_POINTER, "no source or target record");
    HRESULT hr = ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IBaseFilter> source, encoder;
    com::ComPtr<IEncoderControl> control;
    hr = AddMediaSource(src->strFilePath, source.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = AddEncoder(dst->strFilePath, ENCODER_KIND_WAV, 3, encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = encoder.As(&control);
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_pGraph, source.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    return WaitForGraph(CLimitProgress({wnd}, limit, src->dwDuration, control.Get()));
}

HRESULT CGraphToolkit::DecodeToTemporaryWave(CSoundFileInfo* info, CWnd* wnd) {
    SONVEY_FAIL_IF(!info, E_POINTER, "no record to fill");
    // Without a temporary folder the name would land in the root folder.
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), S_FALSE, "no temporary folder for the decoded file");
    HRESULT hr = ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    info->strWavePath = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    com::ComPtr<IBaseFilter> source, encoder;
    hr = AddMediaSource(info->strFilePath, source.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = AddEncoder(info->strWavePath, ENCODER_KIND_WAV, 3, encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_pGraph, source.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    return WaitForGraph(CSecondsProgress({wnd}, info->dwDuration + 1));
}

HRESULT CGraphToolkit::LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd) {
    return CTrackFileBridge::LoadWaveIntoTracks(wavPath, info, m_stopFlag, wnd);
}

HRESULT CGraphToolkit::WriteTracksToWave(const CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath,
                                         CWnd* wnd) {
    return CTrackFileBridge::WriteTracksToWave(src, dst, wavPath, m_stopFlag, wnd);
}

HRESULT CGraphToolkit::ConvertWaveFile(const std::atomic<int>& stopFlag, const CString& wavPath, CSoundFileInfo* dst,
                                       const CString& outPath, CWnd* wnd) {
    SONVEY_FAIL_IF(!dst, E_POINTER, "no target record");
    // A target that did not come out whole is not left behind. The guard is made first, so that it runs
    // after every interface below is gone and the encoder has closed its file.
    ScopeGuard removeTarget([&outPath] { DeleteFileW(outPath); });
    HRESULT hr = S_OK;
    {
        com::ComPtr<IGraphBuilder> graph;
        com::ComPtr<IBaseFilter> reader, parser, acm, encoder;
        com::ComPtr<IPin> acmOut;
        auto add = [&graph](REFCLSID clsid, LPCWSTR name, com::ComPtr<IBaseFilter>& filter) {
            return CGraphBuilding::AddFilter(graph.Get(), clsid, name, filter.ReleaseAndGetAddressOf());
        };

        // The record's 16-bit rate field cannot hold rates above 65535 Hz; its wfx holds them in full.
        const WAVEFORMATEX target = riff::PcmWaveFormat(
            dst->wChannels, riff::FullSampleRate(dst->wSampleRate, dst->wfx.nSamplesPerSec), dst->wfx.wBitsPerSample);
        const dshow::CMediaType type = CGraphBuilding::PcmMediaType(target);

        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(graph.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(hr)) hr = add(CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE, reader);
        if (SUCCEEDED(hr)) hr = add(CLSID_WAVEParser, FILTER_NAME_WAV_PARSER, parser);
        if (SUCCEEDED(hr)) hr = CGraphBuilding::LoadSource(reader.Get(), wavPath);
        if (SUCCEEDED(hr)) hr = add(CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER, acm);
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), reader.Get(), parser.Get());
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), parser.Get(), acm.Get());
        if (SUCCEEDED(hr))
            hr = CGraphBuilding::SetConverterOutputFormat(acm.Get(), &type, acmOut.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && !acmOut) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = add(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, encoder);
        if (SUCCEEDED(hr)) hr = CGraphBuilding::SetSinkFileName(encoder.Get(), outPath);
        if (SUCCEEDED(hr)) hr = CGraphBuilding::SetEncoderSettings(encoder.Get(), ENCODER_KIND_WAV, 3);
        if (SUCCEEDED(hr))
            hr = CGraphBuilding::SetEncoderExpectedBytes(encoder.Get(), ExpectedOutputBytes(wavPath, target));
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), acmOut.Get(), encoder.Get());
        if (SUCCEEDED(hr)) {
            CSecondHalfProgress progress(wnd, dst->dwDuration);
            hr = CGraphRunner::RunToEnd(graph.Get(), stopFlag, progress);
        }
    }
    if (hr == S_OK) removeTarget.Dismiss();
    return hr;
}
