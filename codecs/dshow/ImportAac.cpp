#include "codecs/dshow/ImportAac.h"

#include <memory>

#include "codecs/dshow/GraphEncoder.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/riff/WaveFormat.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Trace.h"
#include "tracks/TrackList.h"

namespace {

// Sources whose tag an AAC target takes over.
bool CarriesTag(DWORD format) { return format == AF_MP3 || format == AF_AAC || format == AF_M4A || format == AF_OGG; }

}  // namespace

CImportAac::CImportAac() : m_toolkit(m_bStop) { m_dwAudioFormat = AF_AAC; }

CImportAac::~CImportAac() = default;

DWORD CImportAac::FormatOfStreamKind(LONG kind) {
    switch (kind) {
    case 0: return 0;
    case 1: return AF_M4A;
    case 2: return AF_AMR;
    case 13: return AF_QCP;
    default: return AF_AAC;
    }
}

LONG CImportAac::EncoderBitRate(DWORD kbps, const WAVEFORMATEX& wfx) {
    const LONG asked = static_cast<LONG>(kbps * 1000u);
    const LONG ceiling = static_cast<LONG>(static_cast<DWORD>(6.0 * wfx.nSamplesPerSec + 0.5) * wfx.nChannels);
    return asked < ceiling ? asked : ceiling;
}

int CImportAac::OpenFile(CString path, CSoundFileInfo* info) {
    return CGraphToolkit::Fenced([&] {
        const HRESULT hr =
            m_toolkit.ProbeMediaInfo(path, info, FormatOfStreamKind, [](DWORD bps) { return bps / 1000; });
        // Only a probe that found audio opens the file.
        return hr == S_OK ? S_OK : S_FALSE;
    });
}

int CImportAac::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    return CGraphToolkit::Fenced([&] {
        HRESULT hr = m_toolkit.DecodeToTemporaryWave(info, wnd);
        if (hr != S_OK || loadTracks == 0) return hr;
        // The bridge fails with 0, never with its HRESULT.
        return m_toolkit.LoadWaveIntoTracks(info->strWavePath, info, wnd) == S_OK ? S_OK : S_FALSE;
    });
}

int CImportAac::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    return CGraphToolkit::Fenced([&] { return Save(src, dst, wnd); });
}

HRESULT CImportAac::Save(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() < 1, S_FALSE, "no tracks to save");
    LONG kind = 0, coding = 0;
    SONVEY_FAIL_IF(!GraphEncoder::CompressedKind(dst->dwAudioFormat, false, &kind, &coding), S_FALSE,
                   "no encoder kind for the target format");
    // Without a temporary folder the intermediate file would land in the root folder.
    SONVEY_FAIL_IF(src->strTempFolder.IsEmpty(), S_FALSE, "no temporary folder for the intermediate file");
    const CString wavPath = MakeUniqueFileName(src->strTempFolder, u"wav", u"tmp");
    SONVEY_FAIL_IF(m_toolkit.WriteTracksToWave(src, dst, wavPath, wnd) != S_OK, S_FALSE, "writing the tracks as WAV");

    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IBaseFilter> reader, parser, acm, encoder;
    com::ComPtr<IPin> acmOut;
    hr = m_toolkit.AddWaveSource(wavPath, reader.ReleaseAndGetAddressOf(), parser.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = m_toolkit.AddFilter(CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER, acm.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), parser.Get(), acm.Get());
    if (SUCCEEDED(hr)) {
        // 16-bit stereo at the target's rate; the wrapper converts the tracks' rate and channels to it.
        const dshow::CMediaType type = CGraphBuilding::PcmMediaType(
            riff::PcmWaveFormat(2, riff::FullSampleRate(dst->wSampleRate, dst->wfx.nSamplesPerSec), 16));
        hr = CGraphBuilding::SetConverterOutputFormat(acm.Get(), &type, acmOut.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && !acmOut) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = m_toolkit.AddEncoder(dst->strFilePath, kind, coding, encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) {
        // A record without a bit rate or a format leaves the encoder at its own rate.
        const LONG rate = EncoderBitRate(dst->dwBitRate, dst->wfx);
        if (rate > 0) hr = CGraphBuilding::SetEncoderBitrate(encoder.Get(), EncoderBitrate{rate, 0});
    }
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), acmOut.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    hr = m_toolkit.WaitForGraph(CSecondsProgress({wnd}, dst->dwDuration + 1));

    // The graph has stopped, whether it ended or was stopped on request: the file is complete either way. A
    // graph that did not run wrote no file, and a file of that name from before is not the target's.
    if (SUCCEEDED(hr) && dst->dwAudioFormat == AF_AAC && CarriesTag(src->dwAudioFormat)) {
        auto tag = std::make_unique<CTamID3Tag>();
        tag->LoadMp3(src->strFilePath);
        tag->SaveMp3(dst->strFilePath, 1);
    }
    if (hr == S_OK) win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, dst->dwFrames, static_cast<LPARAM>(dst->dwFrames));
    return hr;
}

int CImportAac::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    return CGraphToolkit::Fenced([&] { return Encode(wavPath, dst, wnd); });
}

HRESULT CImportAac::Encode(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!dst, E_POINTER, "no target record");
    LONG kind = 0, coding = 0;
    SONVEY_FAIL_IF(!GraphEncoder::CompressedKind(dst->dwAudioFormat, false, &kind, &coding), S_FALSE,
                   "no encoder kind for the target format");
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IBaseFilter> reader, parser, encoder;
    com::ComPtr<IEncoderControl> control;
    hr = m_toolkit.AddWaveSource(wavPath, reader.ReleaseAndGetAddressOf(), parser.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = m_toolkit.AddEncoder(dst->strFilePath, kind, coding, encoder.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = encoder.As(&control);
    // No converter: the WAV file reaches the encoder as it is.
    if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(m_toolkit.Graph(), parser.Get(), encoder.Get());
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    return m_toolkit.WaitForGraph(CPerMilleProgress({wnd}, dst->dwDuration));
}

int CImportAac::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    return CGraphToolkit::Fenced([&] { return m_toolkit.ConvertToWave(src, dst, wnd, limit); });
}
