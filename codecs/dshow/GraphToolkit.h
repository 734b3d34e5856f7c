// The graph toolkit that the DirectShow codec objects share.
//
// A codec object holds one CGraphToolkit (its one graph reference) beside its CImportAudio part: every
// operation builds a new graph with ResetGraph, adds and connects filters, runs the graph to its end with
// WaitForGraph while polling its events in the calling thread, and exchanges PCM with the rest of the system
// only through WAV files (LoadWaveIntoTracks, WriteTracksToWave). The graph stays in the object until the
// next ResetGraph or the object's destruction; every other interface is released before an operation
// returns.
//
// Results follow the codec convention: 1 success, 0 failure or stop, a negative HRESULT for a failing
// DirectShow or COM call.
#pragma once

#include <functional>

#include "codecs/base/ImportAudio.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/filters/MediaInfo.h"

// How WaitForGraph turns the encoder's progress events (first parameter: position in ms) into messages.
struct GraphProgress {
    enum Style {
        // WM_IMPORT_PROGRESS (dwTotal, seconds): decoding to tracks, saving from tracks.
        STYLE_A,
        // WM_CONVERT_PROGRESS (1000, per mille of dwTotal seconds), and once more at a successful end.
        STYLE_B,
        // WM_CONVERT_PROGRESS (L, seconds) with the run ended early once the position reaches L seconds.
        STYLE_C,
    };
    // How style C ends the run at the limit.
    enum LimitAction {
        // IEncoderControl::EndOfInput on every event at or past the limit; the loop waits for the end event.
        LIMIT_END_OF_INPUT,
        // IMediaControl::Stop at once; the outcome is 1.
        LIMIT_STOP,
    };

    Style style = STYLE_A;
    CWnd* pWnd = nullptr;
    // Style A: the messages' wParam (the record's dwDuration + 1, or + 10). Style B: dst.dwDuration.
    // Style C: src.dwDuration, the limit when dwLimit gives 0.
    DWORD dwTotal = 0;
    // Style C: the caller's limit in hundredths of a second.
    DWORD dwLimit = 0;
    LimitAction limitAction = LIMIT_END_OF_INPUT;
    // Style C with LIMIT_END_OF_INPUT: the encoder's control interface (required).
    IEncoderControl* pEncoderControl = nullptr;
    // A codec with a progress rule of its own gives it here; it replaces the style's handling of progress
    // events. It gets the position in ms and may set *limitMark (the outcome of a later abort event) or
    // *endNow (leave the loop with outcome 1); a failing result ends the operation with that HRESULT.
    std::function<HRESULT(DWORD positionMs, int* limitMark, bool* endNow)> onProgress;
    // Post the messages (PostMessageW) instead of sending them.
    bool bPostMessages = false;

    static GraphProgress StyleA(CWnd* wnd, DWORD wParam);
    static GraphProgress StyleB(CWnd* wnd, DWORD duration);
    static GraphProgress StyleC(CWnd* wnd, DWORD limit, DWORD duration, IEncoderControl* control,
                                LimitAction action = LIMIT_END_OF_INPUT);
};

class CGraphToolkit {
public:
    // Maps MediaInfo's stream kind to a format code (0: no audio), and its bit rate (bit/s) to dwBitRate.
    using KindTable = std::function<DWORD(LONG streamKind)>;
    using BitRateRule = std::function<DWORD(DWORD bitsPerSecond)>;

    // `owner` is the codec object whose stop flag the loops read.
    explicit CGraphToolkit(CImportAudio& owner);
    // Releases the graph.
    ~CGraphToolkit();
    CGraphToolkit(const CGraphToolkit&) = delete;
    CGraphToolkit& operator=(const CGraphToolkit&) = delete;

    // The object's graph (null until ResetGraph), without a reference.
    IGraphBuilder* Graph() const { return m_pGraph; }

    // Releases the graph (an exception inside that release is swallowed) and makes a new graph manager.
    HRESULT ResetGraph();
    // Makes a filter by CLSID as IBaseFilter and adds it to the graph under `name`; *filter gets it with a
    // reference. The failure of either step is the result.
    HRESULT AddFilter(REFCLSID clsid, LPCWSTR name, IBaseFilter** filter, DWORD context = CLSCTX_INPROC_SERVER);

    // IFileSourceFilter::Load and IFileSinkFilter::SetFileName with a null media type.
    static HRESULT LoadSource(IBaseFilter* filter, const CString& path);
    static HRESULT SetSinkFileName(IBaseFilter* filter, const CString& path);
    // IEncoderSettings::SetSettings with {kind, 0, coding, 0, 1}.
    static HRESULT SetEncoderSettings(IBaseFilter* encoder, LONG kind, LONG coding);

    // Fixes the output format of a converter (the ACM wrapper): the first output pin whose IAMStreamConfig
    // takes the type becomes *outPin (with a reference). *current, when given, receives that pin's format as
    // it was before (null when no pin took the type). E_POINTER for a null filter, type or out pin; when no
    // output takes the type, *outPin stays null and the result is the last refusal (E_NOINTERFACE when no
    // output has the interface).
    static HRESULT SetConverterOutputFormat(IBaseFilter* filter, const AM_MEDIA_TYPE* mt, IPin** outPin,
                                            AM_MEDIA_TYPE** current = nullptr);
    // The major type and subtype of the first media type the pin offers: 0 with both GUID_NULL when the pin
    // cannot enumerate or offers nothing; the failure of the enumerator's Next is the result.
    static HRESULT GetPinMediaType(IPin* pin, GUID* majorType, GUID* subtype);
    // Frees a media type given out by DirectShow: its format block (when its size is non-zero), its object
    // reference, then the record. Null is ignored.
    static void FreeMediaType(AM_MEDIA_TYPE* mt);
    // The PCM media type for a wave format: audio, PCM, fixed-size samples of one block, no temporal
    // compression, FORMAT_WaveFormatEx with the 18-byte record.
    static dshow::CMediaType PcmMediaType(const WAVEFORMATEX& wfx);

    // Style C's limit in seconds: limit (hundredths) times the single-precision constant nearest 0.01,
    // truncated (3,000 gives 29, 3,050 gives 30, below 101 gives 0); 0 stands for `duration`.
    static DWORD LimitSeconds(DWORD limit, DWORD duration);

    // Runs the built graph and waits for its end, polling its events (resting 1 ms whenever none waits) and
    // the stop flag between them: 1 on EC_COMPLETE, 0 on an abort event (style C: the limit mark) or a stop
    // request (after WM_IMPORT_ABORTED), or a failing HRESULT of the run, of the Stop, or of an early end.
    int WaitForGraph(const GraphProgress& progress);

    // Probes a file through the media source filter (made outside any graph, after ResetGraph): fills
    // dwAudioFormat by the kind table and, when there is audio, wChannels, wSampleRate, dwDuration, dwFrames
    // and dwBitRate (by the rule). 1, 0 (no usable audio: dwAudioFormat 0) or a failing HRESULT.
    int ProbeMediaInfo(const CString& path, CSoundFileInfo* info, const KindTable& kinds, const BitRateRule& bitRate);

    // Reads a WAV file made by a decoding graph into info's tracks of at most 100 seconds each (files
    // wavNN.tmp in info->strTempFolder, 44-byte header). 1 when every frame was read, else 0.
    int LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd);
    // Writes dst's tracks, in list order, into one 16-bit WAV file at src's rate and channel count for an
    // encoding graph (up to dst->dwFrames; none when that is 0). 1 or 0.
    int WriteTracksToWave(CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath, CWnd* wnd);

    // The WAV codec's write-and-convert step: converts the WAV file `wavPath` into `outPath` at dst's rate,
    // channel count and bit depth with a graph made for the call (file reader, WAV parser, ACM wrapper,
    // encoder), reporting WM_IMPORT_PROGRESS (1000, per mille) while it runs and reading owner's stop flag.
    // 1 when the graph completed; 0 when it failed or was stopped (after WM_IMPORT_ABORTED), outPath then
    // deleted; a negative HRESULT when the Stop after a stop request failed.
    static int ConvertWaveFile(CImportAudio& owner, const CString& wavPath, CSoundFileInfo* dst,
                               const CString& outPath, CWnd* wnd);

private:
    CImportAudio& m_owner;
    IGraphBuilder* m_pGraph = nullptr;
};
