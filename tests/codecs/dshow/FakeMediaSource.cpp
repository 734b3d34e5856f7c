/*
 * Answers media queries with a record and result chosen by the test, in place of the real source
 * filter. The registration object makes a new double for each creation request on the filter's
 * CLSID.
 */
#include "tests/codecs/dshow/FakeMediaSource.h"

namespace toolkittest {

HRESULT CFakeMediaSource::GetInfoSize(ULONG* size) {
    *size = sizeof(MediaInfo);
    return S_OK;
}

HRESULT CFakeMediaSource::GetMediaInfo(LPCWSTR path, MediaInfo* info) {
    // Noted before the checks, so the path is seen even when the call fails.
    if (m_seenPath) *m_seenPath = path;
    const auto* bytes = reinterpret_cast<const BYTE*>(info);
    for (std::size_t i = 0; i < sizeof *info; ++i)
        if (bytes[i] != 0) return E_INVALIDARG;  // the caller did not zero it
    // Comes after the zero check: an unzeroed record gives E_INVALIDARG even where the test chose
    // another failure.
    if (FAILED(m_result)) return m_result;
    *info = m_fill;
    return S_OK;
}

HRESULT CFakeMediaSource::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IMediaInfo) return GetInterface(static_cast<IMediaInfo*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(riid, out);
}

MediaInfo Info(LONG kind, BYTE audio, WORD channels, DWORD rate, double ms, DWORD bitRate) {
    MediaInfo m{};
    m.nStreamKind = kind;
    m.bHasAudio = audio;
    m.wChannels = channels;
    m.dwSampleRate = rate;
    m.dDurationMs = ms;
    m.dwBitRate = bitRate;
    return m;
}

CFakeMediaSourceRegistration::CFakeMediaSourceRegistration(MediaInfo fill, HRESULT result, std::u16string* seenPath)
    : m_registration(CLSID_MediaSourceFilter, [fill, result, seenPath](REFIID riid, void** out) -> HRESULT {
          // The local reference ends on return; the caller's reference from QueryInterface keeps
          // the object alive.
          auto obj = com::MakeObject<CFakeMediaSource>(fill, result, seenPath);
          return obj->QueryInterface(riid, out);
      }) {}

}  // namespace toolkittest
