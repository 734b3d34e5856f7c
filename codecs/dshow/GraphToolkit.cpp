#include "codecs/dshow/GraphToolkit.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "codecs/base/WaveWriter.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/Files.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"
#include "tracks/TrackList.h"

namespace {

void Report(CWnd* wnd, bool post, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!wnd) return;
    if (post) PostMessageW(wnd->m_hWnd, message, wParam, lParam);
    else SendMessageW(wnd->m_hWnd, message, wParam, lParam);
}

constexpr WPARAM kAbortedParam = static_cast<WPARAM>(-1);

bool StopRequested(const CImportAudio& owner) { return owner.m_bStop.load(std::memory_order_relaxed) != 0; }

// floor(ms x 0.001 + 0.5), for whatever a filter reports: NaN and negative durations give 0, values past
// the 32-bit range its top.
DWORD DurationSeconds(double ms)
{
    const double s = std::floor(ms * 0.001 + 0.5);
    if (!(s > 0)) return 0;
    if (s >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(s);
}

// Frames of one read or write when moving PCM between files, so that memory stays small whatever the
// length of a track.
constexpr DWORD kChunkSeconds = 1;

} // namespace

namespace {

GraphProgress Progress(GraphProgress::Style style, CWnd* wnd, DWORD total)
{
    GraphProgress p;
    p.style = style;
    p.pWnd = wnd;
    p.dwTotal = total;
    return p;
}

// Lets the graph go; one that fails while going is let go all the same.
void ReleaseGraph(IGraphBuilder*& graph)
{
    if (!graph) return;
    try {
        graph->Release();
    } catch (...) {
    }
    graph = nullptr;
}

} // namespace

GraphProgress GraphProgress::StyleA(CWnd* wnd, DWORD wParam) { return Progress(STYLE_A, wnd, wParam); }

GraphProgress GraphProgress::StyleB(CWnd* wnd, DWORD duration) { return Progress(STYLE_B, wnd, duration); }

GraphProgress GraphProgress::StyleC(CWnd* wnd, DWORD limit, DWORD duration, IEncoderControl* control, LimitAction action)
{
    GraphProgress p = Progress(STYLE_C, wnd, duration);
    p.dwLimit = limit;
    p.pEncoderControl = control;
    p.limitAction = action;
    return p;
}

CGraphToolkit::CGraphToolkit(CImportAudio& owner) : m_owner(owner) {}

CGraphToolkit::~CGraphToolkit() { ReleaseGraph(m_pGraph); }

HRESULT CGraphToolkit::ResetGraph()
{
    ReleaseGraph(m_pGraph);
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&m_pGraph));
}

HRESULT CGraphToolkit::AddFilter(REFCLSID clsid, LPCWSTR name, IBaseFilter** filter, DWORD context)
{
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!m_pGraph) return E_UNEXPECTED;
    com::ComPtr<IBaseFilter> made;
    HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_PPV_ARGS(made.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = m_pGraph->AddFilter(made.Get(), name);
    if (FAILED(hr)) return hr;
    *filter = made.Detach();
    return hr;
}

HRESULT CGraphToolkit::LoadSource(IBaseFilter* filter, const CString& path)
{
    if (!filter) return E_POINTER;
    com::ComPtr<IFileSourceFilter> source;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(source.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return source->Load(path.GetString(), nullptr);
}

HRESULT CGraphToolkit::SetSinkFileName(IBaseFilter* filter, const CString& path)
{
    if (!filter) return E_POINTER;
    com::ComPtr<IFileSinkFilter> sink;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(sink.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return sink->SetFileName(path.GetString(), nullptr);
}

HRESULT CGraphToolkit::SetEncoderSettings(IBaseFilter* encoder, LONG kind, LONG coding)
{
    if (!encoder) return E_POINTER;
    com::ComPtr<IEncoderSettings> settings;
    HRESULT hr = encoder->QueryInterface(IID_PPV_ARGS(settings.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    const EncoderSettings record{kind, 0, coding, 0, 1};
    return settings->SetSettings(&record);
}

HRESULT CGraphToolkit::SetConverterOutputFormat(IBaseFilter* filter, const AM_MEDIA_TYPE* mt, IPin** outPin,
                                                AM_MEDIA_TYPE** current)
{
    if (!filter || !mt || !outPin) return E_POINTER;
    *outPin = nullptr;
    if (current) *current = nullptr;
    com::ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    pins->Reset();
    // When no output takes the type the result is the last refusal, never a success without a pin.
    HRESULT failure = E_NOINTERFACE;
    for (;;) {
        com::ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || !pin) break;
        PIN_DIRECTION dir;
        hr = pin->QueryDirection(&dir);
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        if (dir != PINDIR_OUTPUT) continue;
        com::ComPtr<IAMStreamConfig> config;
        hr = pin->QueryInterface(IID_PPV_ARGS(config.ReleaseAndGetAddressOf()));
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        if (current) config->GetFormat(current);
        hr = config->SetFormat(const_cast<AM_MEDIA_TYPE*>(mt));
        if (SUCCEEDED(hr)) {
            *outPin = pin.Detach();
            return hr;
        }
        // The format read from a pin that refused goes with it.
        if (current && *current) {
            FreeMediaType(*current);
            *current = nullptr;
        }
        failure = hr;
    }
    return failure;
}

HRESULT CGraphToolkit::GetPinMediaType(IPin* pin, GUID* majorType, GUID* subtype)
{
    if (!majorType || !subtype) return E_POINTER;
    *majorType = GUID_NULL;
    *subtype = GUID_NULL;
    com::ComPtr<IEnumMediaTypes> types;
    if (!pin || FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return 0;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = types->Next(1, &mt, &fetched);
    if (FAILED(hr)) return hr;
    if (mt) {
        if (fetched == 1) {
            *majorType = mt->majortype;
            *subtype = mt->subtype;
        }
        FreeMediaType(mt);
    }
    return 0;
}

void CGraphToolkit::FreeMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt) return;
    if (mt->cbFormat != 0) {
        CoTaskMemFree(mt->pbFormat);
        mt->cbFormat = 0;
        mt->pbFormat = nullptr;
    }
    if (mt->pUnk) {
        mt->pUnk->Release();
        mt->pUnk = nullptr;
    }
    CoTaskMemFree(mt);
}

dshow::CMediaType CGraphToolkit::PcmMediaType(const WAVEFORMATEX& wfx)
{
    dshow::CMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.pUnk = nullptr;
    mt.SetFormat(&wfx, sizeof wfx);
    return mt;
}

DWORD CGraphToolkit::LimitSeconds(DWORD limit, DWORD duration)
{
    // The product is taken at double precision with the constant as single precision gives it.
    const DWORD seconds = static_cast<DWORD>(static_cast<double>(limit) * static_cast<double>(0.01f));
    return seconds ? seconds : duration;
}

int CGraphToolkit::WaitForGraph(const GraphProgress& progress)
{
    if (!m_pGraph) return E_UNEXPECTED;
    com::ComPtr<IMediaEvent> events;
    HRESULT hr = m_pGraph->QueryInterface(IID_PPV_ARGS(events.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    OAEVENT handle = 0;
    hr = events->GetEventHandle(&handle);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMediaControl> control;
    hr = m_pGraph->QueryInterface(IID_PPV_ARGS(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = control->Run();
    if (FAILED(hr)) return hr;

    CWnd* wnd = progress.pWnd;
    const bool post = progress.bPostMessages;
    const DWORD limit = progress.style == GraphProgress::STYLE_C ? LimitSeconds(progress.dwLimit, progress.dwTotal) : 0;
    int outcome = 0;
    int limitMark = 0;
    DWORD lastPerMille = 0;
    bool queueWasEmpty = true;
    for (;;) {
        if (StopRequested(m_owner)) {
            hr = control->Stop();
            if (FAILED(hr)) return hr;
            Report(wnd, post, WM_IMPORT_ABORTED, kAbortedParam, -1);
            return 0;
        }
        // The loop rests only when there was nothing to take, so a graph that sends many events is not
        // held back by the wait.
        if (queueWasEmpty) Sleep(1);
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        queueWasEmpty = events->GetEvent(&code, &param1, &param2, 0) != S_OK;
        if (queueWasEmpty) continue;
        if (FAILED(events->FreeEventParams(code, param1, param2))) continue;
        if (code == EC_COMPLETE) {
            outcome = 1;
            break;
        }
        if (code == EC_USERABORT || code == EC_ERRORABORT) {
            outcome = progress.style == GraphProgress::STYLE_C || progress.onProgress ? limitMark : 0;
            break;
        }
        if (code != EC_ENCODER_PROGRESS && code != EC_ENCODER_COMPLETE) continue;

        const DWORD positionMs = static_cast<DWORD>(param1);
        const DWORD seconds = positionMs / 1000;
        if (progress.onProgress) {
            bool endNow = false;
            hr = progress.onProgress(positionMs, &limitMark, &endNow);
            if (FAILED(hr)) return hr;
            if (endNow) {
                outcome = 1;
                break;
            }
            continue;
        }
        switch (progress.style) {
        case GraphProgress::STYLE_A:
            Report(wnd, post, WM_IMPORT_PROGRESS, progress.dwTotal, static_cast<LPARAM>(seconds));
            break;
        case GraphProgress::STYLE_B: {
            // Without a duration there is no fraction to give; past the end it stays at the whole.
            double p = progress.dwTotal ? static_cast<double>(seconds) / static_cast<double>(progress.dwTotal) * 1000.0 : 0.0;
            if (p > 1000.0) p = 1000.0;
            lastPerMille = static_cast<DWORD>(p);
            Report(wnd, post, WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(lastPerMille));
            break;
        }
        case GraphProgress::STYLE_C:
            Report(wnd, post, WM_CONVERT_PROGRESS, limit, static_cast<LPARAM>(seconds));
            if (seconds >= limit) {
                if (progress.limitAction == GraphProgress::LIMIT_STOP) {
                    hr = control->Stop();
                    if (FAILED(hr)) return hr;
                    limitMark = 1;
                    outcome = 1;
                    break;
                }
                if (!progress.pEncoderControl) return E_POINTER;
                hr = progress.pEncoderControl->EndOfInput();
                if (FAILED(hr)) return hr;
                limitMark = 1;
            }
            break;
        }
        if (outcome == 1) break;
    }
    hr = control->Stop();
    if (FAILED(hr)) return hr;
    if (progress.style == GraphProgress::STYLE_B && outcome == 1 && !progress.onProgress)
        Report(wnd, post, WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(lastPerMille));
    return outcome;
}

int CGraphToolkit::ProbeMediaInfo(const CString& path, CSoundFileInfo* info, const KindTable& kinds,
                                  const BitRateRule& bitRate)
{
    HRESULT hr = ResetGraph();
    if (FAILED(hr)) return hr;
    if (!info) return 0;
    MediaInfo record{};
    com::ComPtr<IBaseFilter> source;
    hr = CoCreateInstance(CLSID_MediaSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                          IID_PPV_ARGS(source.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    com::ComPtr<IMediaInfo> mediaInfo;
    hr = source.As(&mediaInfo);
    if (FAILED(hr)) return hr;
    hr = mediaInfo->GetMediaInfo(path.GetString(), &record);
    if (FAILED(hr)) return hr;

    info->dwAudioFormat = kinds ? kinds(record.nStreamKind) : 0;
    if (record.bHasAudio != 0 && info->dwAudioFormat != 0) {
        info->wChannels = record.wChannels;
        info->wSampleRate = static_cast<WORD>(record.dwSampleRate);
        info->dwDuration = DurationSeconds(record.dDurationMs);
        // The frame count stays at its top rather than wrapping for a long, fast stream.
        const unsigned long long frames = static_cast<unsigned long long>(record.dwSampleRate) * info->dwDuration;
        info->dwFrames = frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(frames);
        info->dwBitRate = bitRate ? bitRate(record.dwBitRate) : record.dwBitRate;
        return 1;
    }
    info->dwAudioFormat = 0;
    return 0;
}

int CGraphToolkit::LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd)
{
    if (!info) return 0;
    info->ReleaseData();
    SF_INFO sf{};
    const int fd = OpenRegularFileW(wavPath);
    SNDFILE* file = fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);
    if (!file) return 0;
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    sf_seek(file, 0, SEEK_SET);
    if (sf.channels <= 0 || sf.samplerate <= 0) return 0;

    // Bytes per sample of the file's own encoding.
    int sampleBytes = 2;
    switch (sf.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: sampleBytes = 1; break;
    case SF_FORMAT_PCM_24: sampleBytes = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: sampleBytes = 4; break;
    case SF_FORMAT_DOUBLE: sampleBytes = 8; break;
    default: break;
    }
    const auto channels = static_cast<WORD>(sf.channels);
    const auto rate = static_cast<DWORD>(sf.samplerate);
    info->wfx = WAVEFORMATEX{};
    info->wfx.wFormatTag = WAVE_FORMAT_PCM;
    info->wfx.nChannels = channels;
    info->wfx.nSamplesPerSec = rate;
    info->wfx.nBlockAlign = static_cast<WORD>(sampleBytes * channels);
    info->wfx.nAvgBytesPerSec = info->wfx.nBlockAlign * rate;
    info->wfx.wBitsPerSample = static_cast<WORD>(static_cast<double>(info->wfx.nBlockAlign) / channels * 8);
    info->wSampleRate = static_cast<WORD>(rate);
    info->dwFrames = static_cast<DWORD>(sf.frames);
    info->wChannels = channels;

    // The track files hold the 16-bit samples read, so their headers say so.
    WAVEFORMATEX trackFormat = info->wfx;
    trackFormat.wBitsPerSample = 16;
    trackFormat.nBlockAlign = static_cast<WORD>(2 * channels);
    trackFormat.nAvgBytesPerSec = trackFormat.nBlockAlign * rate;

    const unsigned long long total = sf.frames > 0 ? static_cast<unsigned long long>(sf.frames) : 0;
    const unsigned long long perTrack = static_cast<unsigned long long>(rate) * 100;
    const std::size_t chunkFrames = static_cast<std::size_t>(rate) * kChunkSeconds;
    std::vector<short> buffer;
    try {
        buffer.assign(chunkFrames * channels, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!info->pTrackList) info->pTrackList = new CTrackList();
    CWaveWriter writer;

    unsigned long long done = 0;
    while (done < total) {
        if (StopRequested(m_owner)) {
            Report(wnd, false, WM_IMPORT_ABORTED, kAbortedParam, -1);
            return 0;
        }
        const unsigned long long n = std::min(total - done, perTrack);
        const CString name = MakeUniqueFileName(info->strTempFolder, "wav", "tmp");
        if (!writer.WriteWaveInit(name, &trackFormat, 1)) return 0;
        auto track = std::make_unique<CTrack>(info, name);
        track->dwFrames = track->dwFileFrames = static_cast<DWORD>(n);
        track->dwSampleRate = rate;
        track->dwDataOffset = 44;
        track->dwStartFrame = 0;
        track->dwChannels = channels;

        unsigned long long got = 0;
        bool writeFailed = false;
        while (got < n) {
            const sf_count_t want = static_cast<sf_count_t>(std::min<unsigned long long>(n - got, chunkFrames));
            const sf_count_t read = sf_readf_short(file, buffer.data(), want);
            if (read <= 0) break;
            if (!writer.WriteWaveData(buffer.data(), static_cast<DWORD>(read * channels * 2))) {
                writeFailed = true;
                break;
            }
            got += static_cast<unsigned long long>(read);
            if (read < want) break;
        }
        writer.WriteWaveClose(info, 0);
        // A file that gave fewer frames than it promised makes a track of what it gave.
        if (got < n) {
            track->dwFrames = track->dwFileFrames = static_cast<DWORD>(got);
        }
        if (got > 0) info->pTrackList->Add(track.release());
        done += got;
        if (got < n || writeFailed) break;
    }
    const int result = done == total ? 1 : 0;
    Report(wnd, false, WM_IMPORT_PROGRESS, static_cast<WPARAM>(total), static_cast<LPARAM>(total));
    return result;
}

int CGraphToolkit::WriteTracksToWave(CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath, CWnd* wnd)
{
    if (!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() < 1) return 0;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = dshow::MakePcmFormat(src->wChannels, src->wSampleRate, 16);
    if (!writer.WriteWaveInit(wavPath, &wfx, 1)) return 0;

    if (dst->dwFrames != 0) {
        const DWORD align = wfx.nBlockAlign;
        const DWORD chunkFrames = (src->wSampleRate ? src->wSampleRate : 8000) * kChunkSeconds;
        std::vector<BYTE> buffer;
        unsigned long long done = 0;
        for (CTrack* track = dst->pTrackList->GetFirst(); track; track = track->pNext) {
            if (StopRequested(m_owner)) {
                writer.WriteWaveAbandon();
                Report(wnd, false, WM_IMPORT_ABORTED, kAbortedParam, -1);
                return 0;
            }
            // A track of another channel count would not fit the file's frames.
            if (track->dwChannels != src->wChannels) return 0;
            const DWORD n = track->dwFrames;
            for (DWORD start = 0; start < n;) {
                const DWORD count = std::min(n - start, chunkFrames);
                buffer.assign(static_cast<std::size_t>(count) * align, 0);
                track->Get16PCMSamples(buffer.data(), start, count);
                if (!writer.WriteWaveData(buffer.data(), count * align)) return 0;
                start += count;
            }
            done += n;
            if (done >= dst->dwFrames) break;
        }
    }
    return writer.WriteWaveClose(dst, 1) == 1 ? 1 : 0;
}

int CGraphToolkit::ConvertWaveFile(CImportAudio& owner, const CString& wavPath, CSoundFileInfo* dst,
                                   const CString& outPath, CWnd* wnd)
{
    if (!dst) return 0;
    bool complete = false;
    HRESULT stopFailure = S_OK;
    {
        com::ComPtr<IGraphBuilder> graph;
        com::ComPtr<IBaseFilter> reader, parser, acm, encoder;
        com::ComPtr<IPin> acmOut;
        com::ComPtr<IMediaEvent> events;
        com::ComPtr<IMediaControl> control;
        auto add = [&graph](REFCLSID clsid, LPCWSTR name, com::ComPtr<IBaseFilter>& filter) {
            HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
            return SUCCEEDED(hr) ? graph->AddFilter(filter.Get(), name) : hr;
        };

        WAVEFORMATEX target{};
        target.wFormatTag = WAVE_FORMAT_PCM;
        target.nChannels = dst->wChannels;
        target.nSamplesPerSec = dst->wSampleRate;
        target.wBitsPerSample = dst->wfx.wBitsPerSample;
        target.nBlockAlign = static_cast<WORD>(target.wBitsPerSample * target.nChannels / 8);
        target.nAvgBytesPerSec = target.nBlockAlign * target.nSamplesPerSec;
        target.cbSize = 0;
        const dshow::CMediaType type = PcmMediaType(target);

        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(graph.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(hr)) hr = add(CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE, reader);
        if (SUCCEEDED(hr)) hr = add(CLSID_WAVEParser, FILTER_NAME_WAV_PARSER, parser);
        if (SUCCEEDED(hr)) hr = LoadSource(reader.Get(), wavPath);
        if (SUCCEEDED(hr)) hr = add(CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER, acm);
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), reader.Get(), parser.Get());
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), parser.Get(), acm.Get());
        if (SUCCEEDED(hr)) hr = SetConverterOutputFormat(acm.Get(), &type, acmOut.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && !acmOut) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = add(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, encoder);
        if (SUCCEEDED(hr)) hr = SetSinkFileName(encoder.Get(), outPath);
        if (SUCCEEDED(hr)) hr = SetEncoderSettings(encoder.Get(), ENCODER_KIND_WAV, 3);
        if (SUCCEEDED(hr)) hr = filtrix::ConnectFilters(graph.Get(), acmOut.Get(), encoder.Get());
        OAEVENT handle = 0;
        if (SUCCEEDED(hr)) hr = graph.As(&events);
        if (SUCCEEDED(hr)) hr = events->GetEventHandle(&handle);
        if (SUCCEEDED(hr)) hr = graph.As(&control);
        if (SUCCEEDED(hr)) hr = control->Run();

        bool queueWasEmpty = true;
        while (SUCCEEDED(hr)) {
            if (StopRequested(owner)) {
                const HRESULT stopped = control->Stop();
                if (FAILED(stopped)) {
                    stopFailure = stopped;
                    break;
                }
                Report(wnd, false, WM_IMPORT_ABORTED, kAbortedParam, -1);
                break;
            }
            if (queueWasEmpty) Sleep(1);
            LONG code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            queueWasEmpty = events->GetEvent(&code, &param1, &param2, 0) != S_OK;
            if (queueWasEmpty) continue;
            if (FAILED(events->FreeEventParams(code, param1, param2))) continue;
            if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
                if (code == EC_COMPLETE) complete = true;
                // Polling goes on until the graph has stopped.
                if (SUCCEEDED(control->Stop())) break;
            } else if ((code == EC_ENCODER_PROGRESS || code == EC_ENCODER_COMPLETE) && wnd && dst->dwDuration) {
                const DWORD seconds = static_cast<DWORD>(param1) / 1000;
                const DWORD perMille = (dst->dwDuration + seconds) * 1000 / (2 * dst->dwDuration);
                Report(wnd, false, WM_IMPORT_PROGRESS, 1000, static_cast<LPARAM>(perMille));
            }
        }
        if (control) control->Stop();
    }
    // The interfaces and the graph are gone here, so the encoder has closed its file.
    if (!complete) DeleteFileW(outPath);
    if (FAILED(stopFailure)) return stopFailure;
    return complete ? 1 : 0;
}
