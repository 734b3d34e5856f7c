/*
 * Serves a file, decoded by a derived class, as 16-bit PCM on one output pin and stamps each
 * sample from the count of frames delivered. Load gets the format from OpenFile, fixes it in m_wfx
 * and creates the pin, which takes its media type, buffer size and time stamps from there. In a
 * run the pin's thread calls Rewind, then Decode for one buffer after another, and EndStreaming at
 * the end.
 */
#include "platform/filters/PcmFileSource.h"

#include "platform/dshow/MediaType.h"
#include "platform/dshow/OutputPin.h"
#include "platform/win32/Trace.h"

namespace filters {

class CPcmFileSource::COutputPin final : public dshow::CSourceStream {
public:
    explicit COutputPin(CPcmFileSource* source) : CSourceStream(source, u"Output"), m_pSource(source) {}

    HRESULT GetMediaType(int position, dshow::CMediaType* mt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = dshow::MakeAudioMediaType(m_pSource->m_wfx);
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        WAVEFORMATEX wfx{};
        if (!(mt->majortype == MEDIATYPE_Audio) || !(mt->subtype == MEDIASUBTYPE_PCM) ||
            !dshow::GetWaveFormat(*mt, &wfx))
            return S_FALSE;
        // Just the loaded file's own format passes, as nothing here converts. nAvgBytesPerSec is
        // not compared, so a different value there does not refuse a connection.
        const WAVEFORMATEX& own = m_pSource->m_wfx;
        const bool same = wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.nChannels == own.nChannels &&
                          wfx.nSamplesPerSec == own.nSamplesPerSec && wfx.wBitsPerSample == own.wBitsPerSample &&
                          wfx.nBlockAlign == own.nBlockAlign;
        return same ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        return dshow::DecidePcmBufferSize(allocator, *request, m_pSource->m_wfx);
    }

protected:
    HRESULT OnThreadStart() override {
        // The counters restart together with the file, so the time stamps of each run begin at 0.
        m_bEnded = false;
        m_llFrames = 0;
        return m_pSource->Rewind();
    }

    void OnThreadEnd() override { m_pSource->EndStreaming(); }

    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_bEnded) return S_FALSE;
        const WORD align = m_pSource->m_wfx.nBlockAlign;
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        LONG size = sample->GetSize();
        // Decode is offered whole frames: with 4-byte frames, 4098 bytes become 4096.
        size -= size % align;
        LONG written = 0;
        const HRESULT hr = m_pSource->Decode(buffer, size, &written);
        SONVEY_RETURN_IF_FAILED(hr, "decoding the file");
        // The last bytes may come together with S_FALSE. They are still delivered, and m_bEnded
        // ends the stream on the next call.
        if (hr == S_FALSE) m_bEnded = true;
        written -= written % align;
        // Less than one whole frame ends the stream even if Decode returned S_OK.
        if (written <= 0) return S_FALSE;
        sample->SetActualDataLength(written);
        const LONGLONG frames = written / align;
        const LONGLONG rate = m_pSource->m_wfx.nSamplesPerSec;
        // Both times come from the running total, so rounding does not add up and each end equals
        // the next start. At 44100 Hz, 1024 frames end at 232199 and 2048 at 464399, where adding
        // durations would give 464398.
        REFERENCE_TIME start = m_llFrames * UNITS / rate;
        REFERENCE_TIME end = (m_llFrames + frames) * UNITS / rate;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(m_llFrames == 0);
        m_llFrames += frames;
        return S_OK;
    }

private:
    CPcmFileSource* m_pSource;
    bool m_bEnded = false;
    LONGLONG m_llFrames = 0;
};

CPcmFileSource::CPcmFileSource(REFCLSID clsid) : CBaseFilter(clsid) {}

CPcmFileSource::~CPcmFileSource() = default;

HRESULT CPcmFileSource::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(riid, out);
}

HRESULT CPcmFileSource::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    // The pin marks the filter as loaded. It is set last, so a Load that failed can be tried
    // again.
    if (m_pPin) return E_UNEXPECTED;
    if (!*fileName) return E_INVALIDARG;
    WAVEFORMATEX wfx{};
    HRESULT hr = OpenFile(fileName, &wfx);
    SONVEY_RETURN_IF_FAILED(hr, "opening the file");
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0)
        return VFW_E_UNSUPPORTED_STREAM;
    // Built anew from channels, rate and 16 bits, so the other fields do not depend on what
    // OpenFile filled in; FillBuffer divides by nBlockAlign.
    wfx = dshow::MakePcmFormat(wfx.nChannels, wfx.nSamplesPerSec, 16);
    auto pin = std::make_unique<COutputPin>(this);
    m_wfx = wfx;
    m_fileName = fileName;
    m_pPin = std::move(pin);
    return S_OK;
}

HRESULT CPcmFileSource::GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const dshow::CMediaType mt = dshow::MakeAudioMediaType(m_wfx);
    return dshow::GiveCurrentFile(m_fileName, m_pPin != nullptr, &mt, fileName, pmt);
}

int CPcmFileSource::GetPinCount() { return m_pPin ? 1 : 0; }

dshow::CBasePin* CPcmFileSource::GetPin(int index) { return index == 0 ? m_pPin.get() : nullptr; }

bool CPcmFileSource::StopRequested() const { return m_pPin && m_pPin->StopRequested(); }

}  // namespace filters
