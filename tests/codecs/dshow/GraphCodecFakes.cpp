/*
 * Two DirectShow filters, a source that computes a 440 Hz tone and a renderer that only records
 * what reaches it, are registered under the class identifiers of the Ogg filter and the encoder.
 * The scopes hand them their state through globals: FakeOggScope fills g_source and
 * FakeEncoderScope clears g_log, each before it registers its class, so a filter created through
 * the registration finds its state ready. The renderer writes g_log under g_logLock, and Log()
 * copies it under the same lock. Scopes of one kind share their global, so they must not overlap.
 */
#include "tests/codecs/dshow/GraphCodecFakes.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/PcmFileSource.h"

namespace codectest {

namespace {

// Read without a lock, so it must not be changed while a graph is decoding.
FakeOggSource g_source;
std::mutex g_logLock;
FakeEncoderLog g_log;

class CFakeOggFilter final : public filters::CPcmFileSource, public IOggInfo {
public:
    CFakeOggFilter() : CPcmFileSource(CLSID_TamOggFilter) {}
    COM_DECLARE_IUNKNOWN

    HRESULT GetOggInfo(OggInfo* info) override {
        *info = g_source.info;
        return S_OK;
    }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IOggInfo) return GetInterface(static_cast<IOggInfo*>(this), out);
        return CPcmFileSource::NonDelegatingQueryInterface(riid, out);
    }
    // The path is ignored, so no file has to exist; the format comes from g_source.
    HRESULT OpenFile(const std::u16string&, WAVEFORMATEX* wfx) override {
        *wfx = WAVEFORMATEX{};
        wfx->wFormatTag = WAVE_FORMAT_PCM;
        wfx->nChannels = static_cast<WORD>(g_source.channels);
        wfx->nSamplesPerSec = static_cast<DWORD>(g_source.rate);
        wfx->wBitsPerSample = 16;
        return S_OK;
    }
    HRESULT Rewind() override {
        m_frame = 0;
        return S_OK;
    }
    HRESULT Decode(BYTE* buffer, LONG size, LONG* written) override {
        *written = 0;
        const long long total = static_cast<long long>(g_source.seconds * g_source.rate);
        // With 0.5 s at 8000 Hz the failure falls on frame 4000. The -1 for no failure never
        // matches, as m_frame starts at 0 and only grows.
        const long long failAt =
            g_source.failAfterSeconds < 0 ? -1 : static_cast<long long>(g_source.failAfterSeconds * g_source.rate);
        // Whole frames of 16-bit samples that fit: 4096 bytes in stereo give 1024.
        const long long room = size / (2 * g_source.channels);
        long long n = 0;
        for (BYTE* out = buffer; n < room && m_frame < total; ++n, ++m_frame) {
            // Leaves *written at 0, so frames already put in this buffer are not reported. m_frame
            // stays put, so another call without a rewind fails again.
            if (m_frame == failAt) return E_FAIL;
            // The phase comes from the absolute frame, so the tone runs on unbroken from one
            // buffer to the next.
            const auto s = static_cast<std::int16_t>(
                8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(m_frame) / g_source.rate));
            for (int c = 0; c < g_source.channels; ++c, out += 2) std::memcpy(out, &s, 2);
        }
        *written = static_cast<LONG>(n * 2 * g_source.channels);
        // S_FALSE comes with the last frames themselves, not with an extra empty call.
        return m_frame < total ? S_OK : S_FALSE;
    }

private:
    long long m_frame = 0;
};

class CFakeEncoder final : public dshow::CBaseRenderer,
                           public IFileSinkFilter,
                           public IEncoderSettings,
                           public IEncoderBitrate,
                           public IEncoderControl {
public:
    CFakeEncoder() : CBaseRenderer(CLSID_TamrelEncoder, u"In") {}
    COM_DECLARE_IUNKNOWN

    HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE*) override {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.fileName = fileName;
        return S_OK;
    }
    HRESULT GetCurFile(WCHAR**, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT SetSettings(const EncoderSettings* settings) override {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.settings = *settings;
        return S_OK;
    }
    HRESULT SetBitrate(const EncoderBitrate* bitrate) override {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.bitrateSet = true;
        g_log.bitrate = *bitrate;
        return S_OK;
    }
    // Takes ReceiveLock before g_logLock; keep that order. A call after completion is still
    // counted, but gets S_FALSE from Complete and sends no events.
    HRESULT EndOfInput() override {
        std::lock_guard<std::mutex> guard(ReceiveLock());
        {
            std::lock_guard<std::mutex> log(g_logLock);
            ++g_log.endOfInputCalls;
        }
        return Complete();
    }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
        if (riid == IID_IEncoderSettings) return GetInterface(static_cast<IEncoderSettings*>(this), out);
        if (riid == IID_IEncoderBitrate) return GetInterface(static_cast<IEncoderBitrate*>(this), out);
        if (riid == IID_IEncoderControl) return GetInterface(static_cast<IEncoderControl*>(this), out);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, out);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        WAVEFORMATEX wfx{};
        return mt && mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM &&
                       dshow::GetWaveFormat(*mt, &wfx)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT OnStartRendering() override {
        dshow::GetWaveFormat(InputPin()->CurrentMediaType(), &m_wfx);
        m_bytes = 0;
        m_lastMs = 0;
        m_complete = false;
        // Only the figures of a run start over; the file name, settings and bit rate stay, since
        // they can be set before the run.
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.bytes = 0;
        g_log.endOfInputCalls = 0;
        g_log.channels = m_wfx.nChannels;
        g_log.rate = static_cast<int>(m_wfx.nSamplesPerSec);
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        // Data arriving after completion is not counted, so the logged bytes stay at what was
        // taken up to then.
        if (m_complete) return S_FALSE;
        m_bytes += static_cast<unsigned long long>(sample->GetActualDataLength());
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_log.bytes = m_bytes;
        }
        // Worked out from the running total, so rounding does not add up. At 16000 bytes a second,
        // 4000 bytes make 250 ms: events for 100 and 200 go out, and the other 50 ms count towards
        // the next.
        const long long ms = static_cast<long long>(m_bytes * 1000 / m_wfx.nAvgBytesPerSec);
        while (ms - m_lastMs >= 100) {
            m_lastMs += 100;
            NotifyEvent(EC_ENCODER_PROGRESS, static_cast<LONG_PTR>(m_lastMs), 0);
        }
        return S_OK;
    }
    HRESULT OnEndOfStream() override {
        // The result is dropped because S_FALSE only means that EndOfInput completed the run
        // earlier.
        Complete();
        return S_OK;
    }

private:
    HRESULT Complete() {
        // End of stream and EndOfInput can both lead here; the flag lets only the first send the
        // events, until the next start resets it.
        if (m_complete) return S_FALSE;
        m_complete = true;
        // Sent before EC_COMPLETE, so a loop that leaves on that event has already been given the
        // total in milliseconds. The divisor 1 covers a format that is still zeroed, as before a
        // first start.
        NotifyEvent(EC_ENCODER_COMPLETE,
                    static_cast<LONG_PTR>(m_bytes * 1000 / (m_wfx.nAvgBytesPerSec ? m_wfx.nAvgBytesPerSec : 1)), 0);
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

    WAVEFORMATEX m_wfx{};
    unsigned long long m_bytes = 0;
    long long m_lastMs = 0;
    bool m_complete = false;
};

}  // namespace

FakeOggScope::FakeOggScope(const FakeOggSource& source) {
    g_source = source;
    m_registration =
        std::make_unique<com::ScopedClassRegistration>(CLSID_TamOggFilter, com::FactoryOf<CFakeOggFilter>());
}

FakeOggScope::~FakeOggScope() = default;

FakeEncoderScope::FakeEncoderScope() {
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log = FakeEncoderLog{};
    }
    m_registration =
        std::make_unique<com::ScopedClassRegistration>(CLSID_TamrelEncoder, com::FactoryOf<CFakeEncoder>());
}

FakeEncoderScope::~FakeEncoderScope() = default;

FakeEncoderLog FakeEncoderScope::Log() const {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log;
}

}  // namespace codectest
