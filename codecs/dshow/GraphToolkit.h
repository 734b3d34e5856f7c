// The graph toolkit that the DirectShow codec objects share: the facade of its three pieces.
//
// A codec object holds one CGraphToolkit (its one graph reference) beside its CImportAudio part, made with
// the object's stop flag: every operation builds a new graph with ResetGraph, adds and connects filters
// (CGraphBuilding), runs the graph to its end with WaitForGraph and a progress policy (CGraphRunner,
// CGraphProgress), and exchanges PCM with the rest of the system only through WAV files (CTrackFileBridge).
// The graph stays in the object until the next ResetGraph or the object's destruction; every other
// interface is released before an operation returns.
//
// Results are HRESULTs; the codec slots turn them into their int results with SlotResult.
#pragma once

#include <atomic>
#include <functional>

#include "codecs/base/TrackFileBridge.h"
#include "codecs/dshow/GraphBuilding.h"
#include "codecs/dshow/GraphProgress.h"
#include "codecs/dshow/GraphRunner.h"
#include "platform/filters/MediaInfo.h"

class CGraphToolkit {
public:
    // Maps MediaInfo's stream kind to a format code (0: no audio), and its bit rate (bit/s) to dwBitRate.
    using KindTable = std::function<DWORD(LONG streamKind)>;
    using BitRateRule = std::function<DWORD(DWORD bitsPerSecond)>;

    // `stopFlag` is the codec object's m_bStop, which the runs and the bridges read.
    explicit CGraphToolkit(const std::atomic<int>& stopFlag);
    // Releases the graph.
    ~CGraphToolkit();
    CGraphToolkit(const CGraphToolkit&) = delete;
    CGraphToolkit& operator=(const CGraphToolkit&) = delete;

    // The object's graph (null until ResetGraph), without a reference.
    IGraphBuilder* Graph() const { return m_pGraph; }

    // Releases the graph (an exception inside that release is swallowed) and makes a new graph manager.
    HRESULT ResetGraph();
    // CGraphBuilding::AddFilter into the object's graph.
    HRESULT AddFilter(REFCLSID clsid, LPCWSTR name, IBaseFilter** filter, DWORD context = CLSCTX_INPROC_SERVER);
    // Runs the object's graph to its end (CGraphRunner::RunToEnd with the object's stop flag).
    HRESULT WaitForGraph(CGraphProgress& progress);
    HRESULT WaitForGraph(CGraphProgress&& progress) { return WaitForGraph(progress); }

    // Probes a file through the media source filter (made outside any graph, after ResetGraph): fills
    // dwAudioFormat by the kind table and, when there is audio, wChannels, wSampleRate, dwDuration, dwFrames,
    // dwBitRate (by the rule) and wfx (the 16-bit PCM it decodes to, at the rate in full). S_OK; S_FALSE
    // when there is no usable audio (dwAudioFormat 0); or the failing HRESULT of a step.
    HRESULT ProbeMediaInfo(const CString& path, CSoundFileInfo* info, const KindTable& kinds,
                           const BitRateRule& bitRate);

    // Steps the codecs' graphs share, each into the object's graph:
    // the media source filter as "File Source (Async.)", with `path` loaded;
    HRESULT AddMediaSource(const CString& path, IBaseFilter** source);
    // the file reader as "File Source (Async.)" and the "WAV Parser", with `wavPath` loaded into the reader
    // and the two connected;
    HRESULT AddWaveSource(const CString& wavPath, IBaseFilter** reader, IBaseFilter** parser);
    // the encoder as "Tamrel Encoder", writing `outPath` with EncoderSettings {kind, 0, coding, 0, 1}.
    HRESULT AddEncoder(const CString& outPath, LONG kind, LONG coding, IBaseFilter** encoder);

    // Decodes src's file through the media source filter into the WAV file dst->strFilePath (which becomes
    // src->strWavePath), the run limited by `limit` in hundredths of a second (0: the whole file) and ended
    // there by the encoder; WM_CONVERT_PROGRESS (limit in seconds, position in seconds).
    HRESULT ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit);
    // Decodes info's file through the media source filter into a new temporary WAV file (wavNN.tmp in
    // info->strTempFolder), named in info->strWavePath; WM_IMPORT_PROGRESS (info->dwDuration + 1, seconds).
    // S_FALSE (nothing done) without a temporary folder.
    HRESULT DecodeToTemporaryWave(CSoundFileInfo* info, CWnd* wnd);

    // The probes' length: dwDuration = floor(ms x 0.001 + 0.5) (NaN and negative give 0, past the 32-bit
    // range its top) and dwFrames = rate x dwDuration (at its top rather than wrapping).
    static void SetLength(CSoundFileInfo* info, DWORD rate, double ms);

    // The track-file bridge with the object's stop flag.
    HRESULT LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd);
    HRESULT WriteTracksToWave(const CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath, CWnd* wnd);

    // The WAV codec's write-and-convert step: converts the WAV file `wavPath` into `outPath` at dst's rate,
    // channel count and bit depth with a graph made for the call (file reader, WAV parser, ACM wrapper,
    // encoder), reporting WM_IMPORT_PROGRESS (1000, per mille over the second half of the scale) while it
    // runs and reading `stopFlag`. S_OK when the graph completed; otherwise outPath is deleted and the result
    // is S_FALSE (stopped, after WM_IMPORT_ABORTED, or aborted) or the failing HRESULT of a step.
    static HRESULT ConvertWaveFile(const std::atomic<int>& stopFlag, const CString& wavPath, CSoundFileInfo* dst,
                                   const CString& outPath, CWnd* wnd);

    // A slot's int result for a toolkit result: 1 for S_OK, the HRESULT itself when it failed, else 0.
    static int SlotResult(HRESULT hr) { return hr == S_OK ? 1 : FAILED(hr) ? static_cast<int>(hr) : 0; }
    // The exception fence of a slot: runs `operation` (giving an HRESULT) and gives its SlotResult; an
    // exception (out of memory, above all) gives 0.
    template <class Operation>
    static int Fenced(Operation&& operation) noexcept {
        try {
            return SlotResult(operation());
        } catch (...) {
            return 0;
        }
    }

private:
    const std::atomic<int>& m_stopFlag;
    IGraphBuilder* m_pGraph = nullptr;
};
