/*
 * Decodes WMA by chaining the ASF reader, a WMA decoder DMO inside the DMO wrapper filter, and an
 * encoder that writes the target. BuildDecodingGraph makes a fresh graph, lets AddWmaFrontEnd
 * supply the decoder's output pin and joins that pin to the encoder; the slots then wait on the
 * graph with a progress object suited to the job. Opening a file takes another way, through the
 * toolkit's media probe, and saving is handed to the refusal shared with the Ogg codec.
 */
#include "codecs/dshow/ImportWma.h"

#include "codecs/dshow/GraphEncoder.h"
#include "codecs/dshow/ImportOgg.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/Trace.h"

CImportWma::CImportWma() : m_toolkit(m_bStop) {
    m_dwAudioFormat = AF_WMA;
    m_nReserved = 0;
}

CImportWma::~CImportWma() = default;

int CImportWma::OpenFile(CString path, CSoundFileInfo* info) {
    // The first callback ignores the stream kind it is given; the second turns bit/s into whole
    // kbit/s, so 128,639 gives 128. Only S_OK counts as opened: any other success code gives 0 as
    // well.
    const HRESULT hr = m_toolkit.ProbeMediaInfo(
        path, info, [](LONG) -> DWORD { return AF_WMA; }, [](DWORD bitsPerSecond) { return bitsPerSecond / 1000; });
    return hr == S_OK ? 1 : 0;
}

HRESULT CImportWma::AddWmaFrontEnd(CGraphToolkit& toolkit, const CString& path, com::ComPtr<IPin>* decoderOutput) {
    *decoderOutput = nullptr;
    com::ComPtr<IBaseFilter> reader;
    HRESULT hr =
        toolkit.AddFilter(CLSID_WMAsfReader, FILTER_NAME_FILE_SOURCE, reader.ReleaseAndGetAddressOf(), CLSCTX_ALL);
    SONVEY_RETURN_IF_FAILED(hr, "adding the ASF reader");
    hr = CGraphBuilding::LoadSource(reader.Get(), path);
    SONVEY_RETURN_IF_FAILED(hr, "the ASF reader refused the file");
    // A file with a single stream has no pin 1, so a missing pin is skipped and is not an error.
    for (int index = 0; index < 2; ++index) {
        com::ComPtr<IPin> pin;
        if (FAILED(filtrix::GetPin(reader.Get(), PINDIR_OUTPUT, index, pin.ReleaseAndGetAddressOf())) || !pin) continue;
        // The result of the type query is not tested. The GUID_NULL start values make a pin whose
        // type stays unknown fail the audio test below and be skipped.
        GUID major = GUID_NULL, subtype = GUID_NULL;
        CGraphBuilding::GetPinMediaType(pin.Get(), &major, &subtype);
        if (major == MEDIATYPE_Video || !(major == MEDIATYPE_Audio)) continue;

        com::ComPtr<IBaseFilter> wrapper;
        // The wrapper is made here and not through toolkit.AddFilter, so that Init can run before
        // it joins the graph. Init names the decoder to host; until then the wrapper has no pins
        // to hand out.
        hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL,
                              IID_PPV_ARGS(wrapper.ReleaseAndGetAddressOf()));
        SONVEY_RETURN_IF_FAILED(hr, "making the DMO wrapper");
        com::ComPtr<IDMOWrapperFilter> dmo;
        hr = wrapper.As(&dmo);
        if (SUCCEEDED(hr)) hr = dmo->Init(CLSID_WMADecoderDMO, DMOCATEGORY_AUDIO_DECODER);
        if (SUCCEEDED(hr)) hr = toolkit.Graph()->AddFilter(wrapper.Get(), FILTER_NAME_WMA_DECODER);
        com::ComPtr<IPin> input, output;
        if (SUCCEEDED(hr)) hr = filtrix::GetPin(wrapper.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = filtrix::GetPin(wrapper.Get(), PINDIR_OUTPUT, 0, output.ReleaseAndGetAddressOf());
        SONVEY_RETURN_IF_FAILED(hr, "hosting the WMA decoder");
        *decoderOutput = output;
        // The output has already been given to the caller, so after a failed connection
        // *decoderOutput is not null: test the result before using the pin. When both pins carry
        // audio, the second round replaces the first decoder's output, and the first decoder stays
        // in the graph with its output unconnected.
        hr = toolkit.Graph()->ConnectDirect(pin.Get(), input.Get(), nullptr);
        SONVEY_RETURN_IF_FAILED(hr, "connecting the WMA decoder");
    }
    // Also reached when no pin carried audio, so callers have to test *decoderOutput for null even
    // on success.
    return S_OK;
}

HRESULT CImportWma::BuildDecodingGraph(const CString& source, const CString& target, LONG kind, LONG coding,
                                       bool needControl, com::ComPtr<IEncoderControl>* control) {
    HRESULT hr = m_toolkit.ResetGraph();
    SONVEY_RETURN_IF_FAILED(hr, "making a fresh graph");
    com::ComPtr<IPin> decoderOutput;
    // The front end comes first, so a file the reader refuses ends the build before an encoder is
    // added for the target.
    hr = AddWmaFrontEnd(m_toolkit, source, &decoderOutput);
    SONVEY_RETURN_IF_FAILED(hr, "building the WMA decoder");
    GraphEncoder end;
    hr = end.Add(m_toolkit, target, kind, coding, needControl);
    SONVEY_RETURN_IF_FAILED(hr, "adding the encoder");
    // A file whose first two streams hold no audio has nothing to decode.
    if (!decoderOutput) return VFW_E_INVALIDMEDIATYPE;
    // No filter is inserted between the two, so the decoder and the encoder must agree on a format
    // themselves. *control is written only once they are connected.
    hr = m_toolkit.Graph()->ConnectDirect(decoderOutput.Get(), end.input.Get(), nullptr);
    SONVEY_RETURN_IF_FAILED(hr, "connecting the decoder to the encoder");
    *control = end.control;
    return S_OK;
}

int CImportWma::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    // Without a temporary folder the decoded file and the tracks would land in the root folder.
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), 0, "no temporary folder for the decoded file");
    const CString wavPath = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    info->strWavePath = wavPath;
    com::ComPtr<IEncoderControl> control;
    HRESULT hr = BuildDecodingGraph(info->strFilePath, wavPath, ENCODER_KIND_WAV, 3, true, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    // The total is one second more than the duration: 200 s counts towards 201.
    hr = m_toolkit.WaitForGraph(CSecondsProgress(GraphMessages{wnd, false}, info->dwDuration + 1));
    // An unfinished run must not go on to the loader, which would read an incomplete WAV file.
    // Without loadTracks the finished file is the whole result.
    if (hr != S_OK || !loadTracks) return CGraphToolkit::SlotResult(hr);
    return CGraphToolkit::SlotResult(m_toolkit.LoadWaveIntoTracks(wavPath, info, wnd));
}

int CImportWma::SaveFile(CSoundFileInfo*, CSoundFileInfo*, CWnd* wnd) { return CImportOgg::RefuseSave(wnd); }

int CImportWma::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IEncoderControl> control;
    const HRESULT hr = BuildDecodingGraph(src->strFilePath, dst->strFilePath, ENCODER_KIND_WAV, 3, true, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the decoding graph");
    // The encoder control asked for with needControl is used here, by the limit; the local ComPtr
    // keeps it alive through the wait.
    return CGraphToolkit::SlotResult(
        m_toolkit.WaitForGraph(CLimitProgress(GraphMessages{wnd, false}, limit, src->dwDuration, control.Get())));
}

int CImportWma::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    LONG kind = 0, coding = 0;
    // A target without an encoder kind is turned away before src->strWavePath changes.
    SONVEY_FAIL_IF(!GraphEncoder::CompressedKind(dst->dwAudioFormat, false, &kind, &coding), 0,
                   "no encoder kind for the target format");
    src->strWavePath = dst->strFilePath;
    com::ComPtr<IEncoderControl> control;
    const HRESULT hr = BuildDecodingGraph(src->strFilePath, dst->strFilePath, kind, coding, false, &control);
    SONVEY_RETURN_IF_FAILED(hr, "building the encoding graph");
    // LIMIT_STOP ends the run by stopping the graph, which needs no encoder control; hence
    // needControl is false above and the control given here is null.
    return CGraphToolkit::SlotResult(m_toolkit.WaitForGraph(
        CLimitProgress(GraphMessages{wnd, false}, value, src->dwDuration, nullptr, CLimitProgress::LIMIT_STOP)));
}
