/*
 * Turns an Ogg file into a WAV file, tracks or a compressed file by joining the Ogg filter's first
 * output to an encoder and running that graph. The decoding and converting slots call BuildGraph,
 * then hand WaitForGraph a progress object that decides what is reported and whether the run ends
 * early. BuildGraph starts from a fresh graph, so no filter of an earlier run takes part. OpenFile
 * only questions the filter and never runs it. The path of the file being written goes into the
 * source record's strWavePath before the graph is built, so it is set even when the run then
 * fails.
 */
#include "codecs/dshow/ImportOgg.h"

#include "codecs/base/SndFile.h"
#include "codecs/dshow/EndOfInputProgress.h"
#include "codecs/dshow/GraphEncoder.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/filters/OggInfo.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Trace.h"

namespace {

// Watches for the abort event that ends a decoding run, which the user is told about.
class CDecodeProgress final : public CSecondsProgress {
public:
    CDecodeProgress(GraphMessages messages, DWORD total) : CSecondsProgress(messages, total) {}
    // Notes that the wait met an abort and answers false, so the abort is not taken for a finished
    // run. GetPCMData asks Aborted() after the wait.
    bool AbortCountsAsComplete() const override {
        m_bAborted = true;
        return false;
    }
    bool Aborted() const { return m_bAborted; }

private:
    // Mutable because the override that sets it is const.
    mutable bool m_bAborted = false;
};

// The limit run of ConvertToAAC: (L, seconds) once per second, and the input ended at L seconds, unless L
// is the whole duration.
class COggLimitProgress final : public CEndOfInputProgress {
public:
    COggLimitProgress(GraphMessages messages, DWORD limit, DWORD duration, IEncoderControl* control)
        : CEndOfInputProgress(messages, control),
          m_dwLimit(CLimitProgress::LimitSeconds(limit, duration)),
          m_bEarlyEnd(m_dwLimit != duration) {}

protected:
    // With a limit of 30 s in a file of 200 s, second 29 is only reported and second 30 also ends
    // the input. With a limit of 200 s m_bEarlyEnd is false, and the source runs out by itself.
    Decision Decide(DWORD seconds) override {
        Decision d;
        d.report = true;
        d.wParam = m_dwLimit;
        d.lParam = static_cast<LPARAM>(seconds);
        d.endInput = m_bEarlyEnd && seconds >= m_dwLimit;
        return d;
    }

private:
    // Must stay declared before m_bEarlyEnd: members are initialised in declaration order, and
    // m_bEarlyEnd is computed from this one.
    DWORD m_dwLimit;
    bool m_bEarlyEnd;
};

// The box has no owner window, and the calling thread waits here until the user closes it.
void ShowMessage(const CString& text) { MessageBoxW(nullptr, text.GetString(), u"", MB_OK); }

}  // namespace

CImportOgg::CImportOgg() : m_toolkit(m_bStop) {
    m_dwAudioFormat = AF_OGG;
    m_nReserved = 0;
}

CImportOgg::~CImportOgg() = default;

int CImportOgg::RefuseSave(CWnd* wnd) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, 1, 1);
    SONVEY_FAIL_FOR(SR_UNSUPPORTED_TARGET, 0, "Ogg Vorbis and WMA files are read, not written");
}

// The file is loaded before the pin is asked for. A refused file leaves the filter in the graph,
// so a caller that tries again needs a fresh graph first, as BuildGraph makes.
HRESULT CImportOgg::AddOggSource(CGraphToolkit& toolkit, const CString& path, com::ComPtr<IPin>* output) {
    com::ComPtr<IBaseFilter> source;
    HRESULT hr = toolkit.AddFilter(CLSID_TamOggFilter, FILTER_NAME_OGG, source.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "adding the Ogg filter");
    hr = CGraphBuilding::LoadSource(source.Get(), path);
    SONVEY_RETURN_IF_FAILED(hr, "the Ogg filter refused the file");
    return filtrix::GetPin(source.Get(), PINDIR_OUTPUT, 0, output->ReleaseAndGetAddressOf());
}

HRESULT CImportOgg::BuildGraph(const CString& source, const CString& target, LONG kind, LONG coding,
                               const EncoderBitrate* bitrate, com::ComPtr<IEncoderControl>* control) {
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IPin> output;
    GraphEncoder encoder;
    hr = AddOggSource(m_toolkit, source, &output);
    // Each step runs only if the ones before it succeeded, so hr holds the first failure. The bit
    // rate is set while the encoder's input is still unconnected.
    if (SUCCEEDED(hr)) hr = encoder.Add(m_toolkit, target, kind, coding, true);
    if (SUCCEEDED(hr) && bitrate) hr = CGraphBuilding::SetEncoderBitrate(encoder.filter.Get(), *bitrate);
    // ConnectDirect puts no converter between the pins: the encoder has to accept the Ogg filter's
    // own output format, or the build fails. *control is written only after this succeeds.
    if (SUCCEEDED(hr)) hr = m_toolkit.Graph()->ConnectDirect(output.Get(), encoder.input.Get(), nullptr);
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    *control = encoder.control;
    return S_OK;
}

int CImportOgg::OpenFile(CString path, CSoundFileInfo* info) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_FAIL_IF(FAILED(hr), 0, "making a fresh graph");
    OggInfo record{};
    com::ComPtr<IBaseFilter> filter;
    // The filter is created on its own and not added to the graph, because describing the file
    // needs no connection.
    hr = CoCreateInstance(CLSID_TamOggFilter, nullptr, CLSCTX_INPROC_SERVER,
                          IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr)) hr = CGraphBuilding::LoadSource(filter.Get(), path);
    com::ComPtr<IOggInfo> oggInfo;
    if (SUCCEEDED(hr)) hr = filter.As(&oggInfo);
    if (SUCCEEDED(hr)) hr = oggInfo->GetOggInfo(&record);
    // The record's rate has 16 bits; the output pin's format holds a rate above 65,535 Hz in full.
    com::ComPtr<IPin> output;
    WAVEFORMATEX pcm{};
    if (SUCCEEDED(hr)) hr = filtrix::GetPin(filter.Get(), PINDIR_OUTPUT, 0, output.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = CGraphBuilding::GetPinWaveFormat(output.Get(), &pcm);
    // Nothing has been written to *info up to here, so a file that cannot be described leaves the
    // caller's record as it was.
    SONVEY_FAIL_IF(FAILED(hr), 0, "the Ogg filter did not describe the file");
    // For example, 96,000 Hz does not fit in 16 bits; its low 16 bits alone would read 30,464. The
    // length below is computed from this rate too, so a wrong one would spoil it as well.
    const DWORD rate = riff::FullSampleRate(record.wSampleRate, pcm.nSamplesPerSec);
    info->dwAudioFormat = AF_OGG;
    info->wChannels = record.wChannels;
    // Keeps the record's 16-bit value; the full rate is in info->wfx.
    info->wSampleRate = record.wSampleRate;
    info->wfx = riff::PcmWaveFormat(record.wChannels, rate, 16);
    CGraphToolkit::SetLength(info, rate, record.dDurationMs);
    // Whole kbit/s, rounded down: 128,500 bit/s gives 128.
    info->dwBitRate = static_cast<DWORD>(record.nBitRate / 1000);
    return 1;
}

int CImportOgg::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    // Without a temporary folder the decoded file and the tracks would land in the root folder.
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), 0, "no temporary folder for the decoded file");
    const CString wavPath = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    info->strWavePath = wavPath;
    com::ComPtr<IEncoderControl> control;
    HRESULT hr = BuildGraph(info->strFilePath, wavPath, ENCODER_KIND_WAV, 3, nullptr, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    // The total lies 10 s past the duration, so a 200 s file counts towards 210. The encoder
    // control is not passed on, since this run has no limit.
    CDecodeProgress progress(GraphMessages{wnd, false}, info->dwDuration + 10);
    hr = m_toolkit.WaitForGraph(progress);
    SONVEY_RETURN_IF_FAILED(hr, "running the decoding graph");
    // Reached only when the wait gave no failure code, so the message belongs to an abort reported
    // by a success code other than S_OK. The check below then turns that code into 0.
    if (progress.Aborted()) {
        CString text;
        text.Format(u"Encoding Fail  %d", EC_ERRORABORT);
        ShowMessage(text);
    }
    SONVEY_FAIL_IF(hr != S_OK, 0, "the decoding graph did not end");
    // The decoded WAV file stays on disk, with its path in info->strWavePath for the caller.
    if (!loadTracks) return 1;
    // A WAV file that libsndfile cannot open is shown before the decode fails.
    SF_INFO sf;
    if (!OpenSndFile(wavPath, sf)) {
        CString text;
        text.Format(u"file open fail. %s", wavPath.GetString());
        ShowMessage(text);
        SONVEY_FAIL(0, "libsndfile did not open the decoded file");
    }
    return CGraphToolkit::SlotResult(m_toolkit.LoadWaveIntoTracks(wavPath, info, wnd));
}

int CImportOgg::SaveFile(CSoundFileInfo*, CSoundFileInfo*, CWnd* wnd) { return RefuseSave(wnd); }

int CImportOgg::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IEncoderControl> control;
    const HRESULT hr = BuildGraph(src->strFilePath, dst->strFilePath, ENCODER_KIND_WAV, 3, nullptr, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    // The control goes to the progress object along with the limit, so it must outlive the wait;
    // the local ComPtr holds it until then.
    return CGraphToolkit::SlotResult(
        m_toolkit.WaitForGraph(CLimitProgress(GraphMessages{wnd, false}, limit, src->dwDuration, control.Get())));
}

int CImportOgg::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    LONG kind = 0, coding = 0;
    // Checked before src is changed or a graph is built, so a refused target leaves the source
    // record untouched.
    SONVEY_FAIL_IF(!GraphEncoder::CompressedKind(dst->dwAudioFormat, false, &kind, &coding), 0,
                   "no encoder kind for the target format");
    src->strWavePath = dst->strFilePath;
    EncoderBitrate bitrate{};
    // From kbit/s to bit/s: 128 becomes 128,000.
    bitrate.nBitRate = static_cast<LONG>(dst->dwBitRate * 1000);
    com::ComPtr<IEncoderControl> control;
    const HRESULT hr = BuildGraph(src->strFilePath, dst->strFilePath, kind, coding, &bitrate, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    return CGraphToolkit::SlotResult(
        m_toolkit.WaitForGraph(COggLimitProgress(GraphMessages{wnd, false}, value, src->dwDuration, control.Get())));
}
