#include "codecs/dshow/ImportOgg.h"

#include <sndfile.h>

#include <cmath>

#include "codecs/dshow/GraphEncoder.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/filters/OggInfo.h"
#include "platform/win32/Files.h"
#include "platform/win32/MessageBox.h"

namespace {

// floor(ms x 0.001 + 0.5), for whatever the filter reports: NaN and negative durations give 0, values past
// the 32-bit range its top.
DWORD DurationSeconds(double ms)
{
    const double s = std::floor(ms * 0.001 + 0.5);
    if (!(s > 0)) return 0;
    if (s >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(s);
}

// Watches for the abort event that ends a decoding run, which the user is told about.
class CDecodeProgress final : public CGraphProgress {
public:
    CDecodeProgress(GraphMessages messages, DWORD total) : CGraphProgress(messages), m_seconds(messages, total) {}
    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override { return m_seconds.OnPosition(positionMs, step); }
    bool AbortCountsAsComplete() const override
    {
        m_bAborted = true;
        return false;
    }
    bool Aborted() const { return m_bAborted; }

private:
    CSecondsProgress m_seconds;
    mutable bool m_bAborted = false;
};

// The limit run of ConvertToAAC: as CLimitProgress, but a message only when the position's second is not
// that of the previous event (0 before the first), and no early end when the limit is the whole duration.
class COggLimitProgress final : public CGraphProgress {
public:
    COggLimitProgress(GraphMessages messages, DWORD limit, DWORD duration, IEncoderControl* control)
        : CGraphProgress(messages), m_dwLimit(CLimitProgress::LimitSeconds(limit, duration)),
          m_bEarlyEnd(m_dwLimit != duration), m_pControl(control)
    {
    }

    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override
    {
        *step = ProgressStep::Continue;
        const DWORD seconds = positionMs / 1000;
        if (seconds != m_dwLastSeconds) m_messages.Report(WM_CONVERT_PROGRESS, m_dwLimit, static_cast<LPARAM>(seconds));
        m_dwLastSeconds = seconds;
        if (!m_bEarlyEnd || seconds < m_dwLimit) return S_OK;
        const HRESULT hr = m_pControl->EndOfInput();
        if (FAILED(hr)) return hr;
        m_bLimitReached = true;
        return S_OK;
    }
    bool AbortCountsAsComplete() const override { return m_bLimitReached; }

private:
    DWORD m_dwLimit;
    bool m_bEarlyEnd;
    IEncoderControl* m_pControl;
    DWORD m_dwLastSeconds = 0;
    bool m_bLimitReached = false;
};

void ShowMessage(const CString& text) { MessageBoxW(nullptr, text.GetString(), u"", MB_OK); }

} // namespace

CImportOgg::CImportOgg() : m_toolkit(m_bStop)
{
    m_dwAudioFormat = AF_OGG;
    m_nReserved = 0;
}

CImportOgg::~CImportOgg() = default;

int CImportOgg::RefuseSave(CWnd* wnd)
{
    if (wnd) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1, 1);
    return 0;
}

HRESULT CImportOgg::AddOggSource(CGraphToolkit& toolkit, const CString& path, com::ComPtr<IPin>* output)
{
    com::ComPtr<IBaseFilter> source;
    HRESULT hr = toolkit.AddFilter(CLSID_TamOggFilter, FILTER_NAME_OGG, source.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = CGraphBuilding::LoadSource(source.Get(), path);
    if (FAILED(hr)) return hr;
    return filtrix::GetPin(source.Get(), PINDIR_OUTPUT, 0, output->ReleaseAndGetAddressOf());
}

int CImportOgg::OpenFile(CString path, CSoundFileInfo* info)
{
    if (!info) return 0;
    HRESULT hr = m_toolkit.ResetGraph();
    if (FAILED(hr)) return 0;
    OggInfo record{};
    com::ComPtr<IBaseFilter> filter;
    hr = CoCreateInstance(CLSID_TamOggFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr)) hr = CGraphBuilding::LoadSource(filter.Get(), path);
    com::ComPtr<IOggInfo> oggInfo;
    if (SUCCEEDED(hr)) hr = filter.As(&oggInfo);
    if (SUCCEEDED(hr)) hr = oggInfo->GetOggInfo(&record);
    if (FAILED(hr)) return 0;
    info->dwAudioFormat = AF_OGG;
    info->wChannels = record.wChannels;
    info->wSampleRate = record.wSampleRate;
    info->dwDuration = DurationSeconds(record.dDurationMs);
    // The frame count stays at its top rather than wrapping for a duration no file has.
    const unsigned long long frames = static_cast<unsigned long long>(info->wSampleRate) * info->dwDuration;
    info->dwFrames = frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(frames);
    info->dwBitRate = static_cast<DWORD>(record.nBitRate / 1000);
    return 1;
}

int CImportOgg::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks)
{
    if (!info) return 0;
    HRESULT hr = m_toolkit.ResetGraph();
    if (FAILED(hr)) return hr;
    const CString wavPath = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    info->strWavePath = wavPath;
    com::ComPtr<IPin> output;
    GraphEncoder encoder;
    hr = AddOggSource(m_toolkit, info->strFilePath, &output);
    if (SUCCEEDED(hr)) hr = encoder.Add(m_toolkit, wavPath, ENCODER_KIND_WAV, 3, true);
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->ConnectDirect(output.Get(), encoder.input.Get(), nullptr);
    if (FAILED(hr)) return hr;
    CDecodeProgress progress(GraphMessages{wnd, false}, info->dwDuration + 10);
    hr = m_toolkit.WaitForGraph(progress);
    if (FAILED(hr)) return hr;
    if (progress.Aborted()) {
        CString text;
        text.Format(u"Encoding Fail  %d", EC_ERRORABORT);
        ShowMessage(text);
    }
    if (hr != S_OK) return 0;
    if (!loadTracks) return 1;
    // A WAV file that libsndfile cannot open is shown before the decode fails.
    SF_INFO sf{};
    const int fd = OpenRegularFileW(wavPath);
    if (SNDFILE* probe = fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, &sf, SF_TRUE)) {
        sf_close(probe);
    } else {
        CString text;
        text.Format(u"file open fail. %s", wavPath.GetString());
        ShowMessage(text);
        return 0;
    }
    return CGraphToolkit::SlotResult(m_toolkit.LoadWaveIntoTracks(wavPath, info, wnd));
}

int CImportOgg::SaveFile(CSoundFileInfo*, CSoundFileInfo*, CWnd* wnd) { return RefuseSave(wnd); }

int CImportOgg::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit)
{
    if (!src || !dst) return 0;
    HRESULT hr = m_toolkit.ResetGraph();
    if (FAILED(hr)) return hr;
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IPin> output;
    GraphEncoder encoder;
    hr = AddOggSource(m_toolkit, src->strFilePath, &output);
    if (SUCCEEDED(hr)) hr = encoder.Add(m_toolkit, dst->strFilePath, ENCODER_KIND_WAV, 3, true);
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->ConnectDirect(output.Get(), encoder.input.Get(), nullptr);
    if (FAILED(hr)) return hr;
    return CGraphToolkit::SlotResult(m_toolkit.WaitForGraph(
        CLimitProgress(GraphMessages{wnd, false}, limit, src->dwDuration, encoder.control.Get())));
}

int CImportOgg::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value)
{
    if (!src || !dst) return 0;
    LONG kind = 0, coding = 0;
    if (!GraphEncoder::CompressedKind(dst->dwAudioFormat, false, &kind, &coding)) return 0;
    HRESULT hr = m_toolkit.ResetGraph();
    if (FAILED(hr)) return hr;
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IPin> output;
    GraphEncoder encoder;
    hr = AddOggSource(m_toolkit, src->strFilePath, &output);
    if (SUCCEEDED(hr)) hr = encoder.Add(m_toolkit, dst->strFilePath, kind, coding, true);
    if (SUCCEEDED(hr)) {
        EncoderBitrate bitrate{};
        bitrate.nBitRate = static_cast<LONG>(dst->dwBitRate * 1000);
        hr = CGraphBuilding::SetEncoderBitrate(encoder.filter.Get(), bitrate);
    }
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->ConnectDirect(output.Get(), encoder.input.Get(), nullptr);
    if (FAILED(hr)) return hr;
    return CGraphToolkit::SlotResult(
        m_toolkit.WaitForGraph(COggLimitProgress(GraphMessages{wnd, false}, value, src->dwDuration, encoder.control.Get())));
}
