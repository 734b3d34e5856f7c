#include "platform/filters/MediaSourceFilter.h"

#include "platform/dshow/FilterClsids.h"
#include "platform/win32/Trace.h"

namespace filters {

CMediaSourceFilter::CMediaSourceFilter() : CPcmFileSource(CLSID_MediaSourceFilter) {}

CMediaSourceFilter::~CMediaSourceFilter() = default;

HRESULT CMediaSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** out) {
    // The cast selects the IMediaInfo base, whose vtable the caller needs.
    if (riid == IID_IMediaInfo) return GetInterface(static_cast<IMediaInfo*>(this), out);
    return CPcmFileSource::NonDelegatingQueryInterface(riid, out);
}

HRESULT CMediaSourceFilter::OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) {
    auto decoder = std::make_unique<CAudioFileDecoder>();
    const HRESULT hr = decoder->Open(path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the file");
    *wfx = decoder->Format();
    m_path = path;
    m_pDecoder = std::move(decoder);
    m_bFresh = true;
    return S_OK;
}

HRESULT CMediaSourceFilter::Rewind() {
    if (m_bFresh) {
        m_bFresh = false;
        return S_OK;
    }
    auto decoder = std::make_unique<CAudioFileDecoder>();
    const HRESULT hr = decoder->Open(m_path);
    SONVEY_RETURN_IF_FAILED(hr, "opening the file again");
    m_pDecoder = std::move(decoder);
    return S_OK;
}

HRESULT CMediaSourceFilter::Decode(BYTE* buffer, LONG size, LONG* written) {
    std::size_t got = 0;
    // The byte count is passed on whatever the result, so a last, partly filled buffer keeps its
    // length.
    const HRESULT hr = m_pDecoder->Read(buffer, static_cast<std::size_t>(size), &got);
    *written = static_cast<LONG>(got);
    return hr;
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
    info->dwFrames = d.dwFrames;
    info->dDurationMs = d.dDurationMs;
    info->dwBitRate = d.dwBitRate;
    // An ASF header's duration counts the last packet's span whole: a WMA stream's length is what its decoder
    // gives.
    if (SUCCEEDED(hr) && d.nStreamKind == MEDIAINFO_KIND_WMA) {
        const unsigned long long frames = decoder.CountFrames();
        if (frames > 0 && frames <= 0xFFFFFFFFull) info->dwFrames = static_cast<DWORD>(frames);
    }
    return S_OK;
}

}  // namespace filters
