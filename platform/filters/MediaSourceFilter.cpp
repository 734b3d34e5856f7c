#include "platform/filters/MediaSourceFilter.h"

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/SourceStream.h"

namespace filters {

class CMediaSourceFilter::COutputPin final : public dshow::CSourceStream {
public:
    COutputPin(CMediaSourceFilter* filter, std::unique_ptr<CAudioFileDecoder> decoder)
        : CSourceStream(filter, u"Output"), m_pFilter(filter), m_pDecoder(std::move(decoder)) {}

    HRESULT GetMediaType(int position, dshow::CMediaType* mt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = dshow::MakeAudioMediaType(m_pFilter->m_wfx);
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        WAVEFORMATEX wfx{};
        if (!(mt->majortype == MEDIATYPE_Audio) || !(mt->subtype == MEDIASUBTYPE_PCM) ||
            !dshow::GetWaveFormat(*mt, &wfx))
            return S_FALSE;
        const WAVEFORMATEX& own = m_pFilter->m_wfx;
        const bool same = wfx.wFormatTag == own.wFormatTag && wfx.nChannels == own.nChannels &&
                          wfx.nSamplesPerSec == own.nSamplesPerSec && wfx.wBitsPerSample == own.wBitsPerSample &&
                          wfx.nBlockAlign == own.nBlockAlign;
        return same ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        return dshow::DecidePcmBufferSize(allocator, *request, m_pFilter->m_wfx);
    }

protected:
    HRESULT OnThreadStart() override {
        m_llFrames = 0;
        // Every run after the first decodes the file again from its start.
        if (m_bUsed) {
            auto decoder = std::make_unique<CAudioFileDecoder>();
            const HRESULT hr = decoder->Open(m_pFilter->m_fileName);
            if (FAILED(hr)) return hr;
            m_pDecoder = std::move(decoder);
        }
        m_bUsed = true;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        const LONG size = sample->GetSize();
        if (!buffer || size <= 0) return E_UNEXPECTED;
        std::size_t got = 0;
        const HRESULT hr = m_pDecoder->Read(buffer, static_cast<std::size_t>(size), &got);
        if (hr != S_OK) return hr;
        sample->SetActualDataLength(static_cast<LONG>(got));
        const WAVEFORMATEX& wfx = m_pFilter->m_wfx;
        const LONGLONG frames = static_cast<LONGLONG>(got / wfx.nBlockAlign);
        REFERENCE_TIME start = m_llFrames * UNITS / wfx.nSamplesPerSec;
        REFERENCE_TIME end = (m_llFrames + frames) * UNITS / wfx.nSamplesPerSec;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(m_llFrames == 0);
        m_llFrames += frames;
        return S_OK;
    }

private:
    CMediaSourceFilter* m_pFilter;
    std::unique_ptr<CAudioFileDecoder> m_pDecoder;
    LONGLONG m_llFrames = 0;
    bool m_bUsed = false;
};

CMediaSourceFilter::CMediaSourceFilter() : CBaseFilter(CLSID_MediaSourceFilter) {}

CMediaSourceFilter::~CMediaSourceFilter() = default;

HRESULT CMediaSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    if (riid == IID_IMediaInfo) return GetInterface(static_cast<IMediaInfo*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(riid, out);
}

HRESULT CMediaSourceFilter::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (m_pPin) return E_UNEXPECTED;
    auto decoder = std::make_unique<CAudioFileDecoder>();
    const HRESULT hr = decoder->Open(fileName);
    if (FAILED(hr)) return hr;
    m_fileName = fileName;
    m_wfx = decoder->Format();
    m_pPin = std::make_unique<COutputPin>(this, std::move(decoder));
    return S_OK;
}

HRESULT CMediaSourceFilter::GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const dshow::CMediaType mt = dshow::MakeAudioMediaType(m_wfx);
    return dshow::GiveCurrentFile(m_fileName, m_pPin != nullptr, &mt, fileName, pmt);
}

HRESULT CMediaSourceFilter::GetInfoSize(ULONG* size) {
    if (!size) return E_POINTER;
    *size = sizeof(MediaInfo);
    return S_OK;
}

HRESULT CMediaSourceFilter::GetMediaInfo(LPCWSTR path, MediaInfo* info) {
    if (!path || !info) return E_POINTER;
    CAudioFileDecoder decoder;
    const HRESULT hr = decoder.Open(path);
    // Not a file at all is a failure; a file without usable audio is described as such.
    if (FAILED(hr) && hr != VFW_E_UNKNOWN_FILE_TYPE && hr != VFW_E_UNSUPPORTED_STREAM) return hr;
    // Only the fields the record names; the bytes between them stay as the caller left them.
    const MediaInfo& d = decoder.Description();
    info->nStreamKind = d.nStreamKind;
    info->bHasAudio = d.bHasAudio;
    info->wChannels = d.wChannels;
    info->dwSampleRate = d.dwSampleRate;
    info->dDurationMs = d.dDurationMs;
    info->dwBitRate = d.dwBitRate;
    return S_OK;
}

int CMediaSourceFilter::GetPinCount() { return m_pPin ? 1 : 0; }

dshow::CBasePin* CMediaSourceFilter::GetPin(int index) { return index == 0 ? m_pPin.get() : nullptr; }

}  // namespace filters
