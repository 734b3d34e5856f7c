/*
 * Probes, decodes and encodes AMR and QCP audio by building a DirectShow graph for each operation
 * in the object's one toolkit. The public slots wrap the private steps in Fenced, which turns an
 * HRESULT or an exception into the slot's int. Saving has two stages, because the graph can only
 * read a file: the tracks are first written to a temporary WAV, which a second stage feeds to the
 * encoder. Encode starts at that second stage with the caller's WAV. Each build starts with a
 * reset of the graph, so no operation may overlap another on one object.
 */
#include "codecs/dshow/ImportAmr.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/Trace.h"
#include "tracks/TrackList.h"

namespace {

constexpr LONG kAmrCoding = 2;

// The AMR narrow-band mode rates in bit/s, by mode index.
constexpr DWORD kModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

// The encoder's layout by the target's format code: AMR, or QCELP-13K in a QCP file.
LONG CodingOf(const CSoundFileInfo& dst) { return dst.dwAudioFormat == AF_QCP ? ENCODER_CODING_QCP : kAmrCoding; }

}  // namespace

// The toolkit keeps a reference to m_bStop, not a copy. The base class that holds the flag is
// constructed before m_toolkit and destroyed after it, so the reference stays valid.
CImportAmr::CImportAmr() : m_toolkit(m_bStop) { m_dwAudioFormat = AF_AMR; }

CImportAmr::~CImportAmr() = default;

DWORD CImportAmr::FormatOfStreamKind(LONG kind) {
    switch (kind) {
    case 0: return 0;
    case 2: return AF_AMR;
    case 13: return AF_QCP;
    default: return AF_AAC;
    }
}

// Each of the eight mode rates maps to itself, so snapping twice changes nothing. Between them the
// band decides, not the nearest rate: 5899 gives 5150, 9999 gives 7950 and 12000 gives 12200. A
// reported rate of 0 gives 4750.
DWORD CImportAmr::SnapBitRate(DWORD bps) {
    if (bps <= 4999) return 4750;
    if (bps <= 5899) return 5150;
    if (bps <= 6699) return 5900;
    if (bps <= 7000) return bps;
    if (bps <= 7949) return 7400;
    if (bps <= 9999) return 7950;
    if (bps <= 11999) return 10200;
    return 12200;
}

// Only one field carries a value and the other stays 0: QCP uses the rate, AMR the mode index.
EncoderBitrate CImportAmr::BitrateOf(const CSoundFileInfo& dst) {
    if (dst.dwAudioFormat == AF_QCP) return EncoderBitrate{static_cast<LONG>(dst.dwBitRate), 0};
    return EncoderBitrate{0, ModeIndex(dst.dwBitRate)};
}

LONG CImportAmr::ModeIndex(DWORD bps) {
    // The loop stops before the last entry, because 12200 and an unlisted rate both end at 7. For
    // example, 7950 gives 5.
    for (LONG i = 0; i < 7; ++i)
        if (kModeRates[i] == bps) return i;
    return 7;
}

int CImportAmr::OpenFile(CString path, CSoundFileInfo* info) {
    return CGraphToolkit::Fenced([&] {
        const HRESULT hr = m_toolkit.ProbeMediaInfo(path, info, FormatOfStreamKind, SnapBitRate);
        // Failing HRESULTs are folded into S_FALSE too, so this slot gives just 1 or 0.
        return hr == S_OK ? S_OK : S_FALSE;
    });
}

int CImportAmr::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    return CGraphToolkit::Fenced([&] { return Decode(info, wnd, loadTracks); });
}

HRESULT CImportAmr::Decode(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    HRESULT hr = m_toolkit.DecodeToTemporaryWave(info, wnd);
    // With loadTracks 0 the job ends here with S_OK, and the caller finds the WAV file through
    // strWavePath.
    if (hr != S_OK || loadTracks == 0) return hr;
    // The decoded file is the one track; the bridge fails with 0, never with its HRESULT.
    return CTrackFileBridge::AdoptWaveAsTrack(info->strWavePath, info, wnd) == S_OK ? S_OK : S_FALSE;
}

int CImportAmr::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    return CGraphToolkit::Fenced([&] { return Save(src, dst, wnd); });
}

HRESULT CImportAmr::Save(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() < 1, S_FALSE, "no tracks to save");
    // Without a temporary folder the intermediate file would land in the root folder.
    SONVEY_FAIL_IF(src->strTempFolder.IsEmpty(), S_FALSE, "no temporary folder for the intermediate file");
    const CString wavPath = MakeUniqueFileName(src->strTempFolder, u"wav", u"wav");
    SONVEY_FAIL_IF(m_toolkit.WriteTracksToWave(src, dst, wavPath, wnd) != S_OK, S_FALSE, "writing the tracks as WAV");

    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IBaseFilter> reader, parser, encoder;
    hr = m_toolkit.AddWaveSource(wavPath, reader.ReleaseAndGetAddressOf(), parser.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = m_toolkit.AddEncoder(dst->strFilePath, ENCODER_KIND_AMR, CodingOf(*dst), encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = CGraphBuilding::SetEncoderBitrate(encoder.Get(), BitrateOf(*dst));
    // The encoder takes the tracks' PCM as it is and makes it 8000 Hz mono itself.
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), parser.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    hr = m_toolkit.WaitForGraph(CSecondsProgress({wnd}, dst->dwDuration + 1));
    // Equal parameters put the progress at its end. A run that returned S_FALSE did not complete,
    // so it sends no such message.
    if (hr == S_OK) win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, dst->dwFrames, static_cast<LPARAM>(dst->dwFrames));
    return hr;
}

int CImportAmr::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    return CGraphToolkit::Fenced([&] { return Encode(wavPath, dst, wnd); });
}

HRESULT CImportAmr::Encode(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd) {
    // E_POINTER is a failure code, so the slot returns it as a negative number, whereas the checks
    // in Save give S_FALSE and so 0.
    SONVEY_FAIL_IF(!dst, E_POINTER, "no target record");
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IBaseFilter> reader, parser, acm, encoder;
    hr = m_toolkit.AddWaveSource(wavPath, reader.ReleaseAndGetAddressOf(), parser.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = m_toolkit.AddFilter(CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER, acm.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = m_toolkit.AddEncoder(dst->strFilePath, ENCODER_KIND_AMR, CodingOf(*dst), encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = CGraphBuilding::SetEncoderBitrate(encoder.Get(), BitrateOf(*dst));
    // Filter to filter: the wrapper's output is whatever the encoder accepts.
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), parser.Get(), acm.Get());
    // The parser side must be connected first, since the wrapper can offer output formats only
    // once it knows its input.
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), acm.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    return m_toolkit.WaitForGraph(CPerMilleProgress({wnd}, dst->dwDuration));
}

int CImportAmr::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    return CGraphToolkit::Fenced([&] { return m_toolkit.ConvertToWave(src, dst, wnd, limit); });
}
