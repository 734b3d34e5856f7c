#include "platform/dshow/WavParser.h"

#include <cstring>

#include "platform/dshow/FilterClsids.h"

namespace dshow {

namespace {

std::uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t Le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// No header has more chunks before its audio than this.
constexpr int kMaxChunks = 4096;
constexpr WORD kWaveFormatExtensible = 0xFFFE;
constexpr WORD kWaveFormatIeeeFloat = 3;

HRESULT ReadFormat(const BYTE* fmt, std::uint32_t size, WAVEFORMATEX* wfx)
{
    WORD tag = Le16(fmt);
    const WORD channels = Le16(fmt + 2);
    const DWORD rate = Le32(fmt + 4);
    const WORD bits = Le16(fmt + 14);
    if (tag == kWaveFormatExtensible) {
        // The real tag is in the first two bytes of the sub-format GUID, whose rest is the audio GUID's.
        if (size < 40 || Le16(fmt + 16) < 22) return VFW_E_INVALID_FILE_FORMAT;
        GUID sub{};
        std::memcpy(&sub, fmt + 24, sizeof sub);
        tag = TagFromAudioSubtype(sub);
    }
    const bool pcm = tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = tag == kWaveFormatIeeeFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt) return VFW_E_UNSUPPORTED_STREAM;
    if (channels == 0 || channels > 32 || rate == 0 || rate > 1000000) return VFW_E_INVALID_FILE_FORMAT;
    *wfx = WAVEFORMATEX{};
    wfx->wFormatTag = tag;
    wfx->nChannels = channels;
    wfx->nSamplesPerSec = rate;
    wfx->wBitsPerSample = bits;
    // Derived from the fields that say what the samples are; some writers get the stored ones wrong.
    wfx->nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    wfx->nAvgBytesPerSec = wfx->nBlockAlign * rate;
    return S_OK;
}

} // namespace

HRESULT ParseWaveHeader(IAsyncReader* reader, WaveLayout* layout)
{
    if (!reader || !layout) return E_POINTER;
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) return hr;
    BYTE head[12];
    if (total < 12 || reader->SyncRead(0, 12, head) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return VFW_E_INVALID_FILE_FORMAT;

    bool haveFormat = false, haveData = false;
    LONGLONG pos = 12;
    for (int chunk = 0; chunk < kMaxChunks && pos + 8 <= total && !(haveFormat && haveData); ++chunk) {
        BYTE ch[8];
        if (reader->SyncRead(pos, 8, ch) != S_OK) break;
        const std::uint32_t size = Le32(ch + 4);
        const LONGLONG body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0 && !haveFormat) {
            if (size < 16) return VFW_E_INVALID_FILE_FORMAT;
            BYTE fmt[40] = {};
            const LONG n = static_cast<LONG>(size < sizeof fmt ? size : sizeof fmt);
            if (body + n > total || reader->SyncRead(body, n, fmt) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
            hr = ReadFormat(fmt, size, &layout->wfx);
            if (FAILED(hr)) return hr;
            haveFormat = true;
        } else if (std::memcmp(ch, "data", 4) == 0 && !haveData) {
            LONGLONG length = size;
            // An unset size (streams whose writer never came back to it) or one past the end: to the end.
            if (size == 0xFFFFFFFFu || (size == 0 && body < total) || body + length > total) length = total - body;
            layout->llDataStart = body;
            layout->llDataLength = length;
            haveData = true;
            pos = body + length + (length & 1);
            continue;
        }
        pos = body + size + (size & 1);
    }
    if (!haveFormat || !haveData) return VFW_E_INVALID_FILE_FORMAT;
    // Whole frames only.
    layout->llDataLength -= layout->llDataLength % layout->wfx.nBlockAlign;
    return S_OK;
}

class CWavParser::CInputPin final : public CBasePin {
public:
    explicit CInputPin(CWavParser* parser) : CBasePin(parser, PINDIR_INPUT, u"input pin"), m_pParser(parser) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override
    {
        if (!mt) return E_POINTER;
        if (!(mt->majortype == MEDIATYPE_Stream)) return S_FALSE;
        if (!(mt->subtype == MEDIASUBTYPE_WAVE) && !(mt->subtype == GUID_NULL)) return S_FALSE;
        return S_OK;
    }

protected:
    HRESULT CheckConnect(IPin* pin) override
    {
        HRESULT hr = CBasePin::CheckConnect(pin);
        if (FAILED(hr)) return hr;
        hr = pin->QueryInterface(IID_PPV_ARGS(m_pParser->m_pReader.ReleaseAndGetAddressOf()));
        return FAILED(hr) ? E_NOINTERFACE : S_OK;
    }

    HRESULT CompleteConnect(IPin*) override
    {
        const HRESULT hr = ParseWaveHeader(m_pParser->m_pReader.Get(), &m_pParser->m_layout);
        m_pParser->m_bHaveLayout = SUCCEEDED(hr);
        return hr;
    }

    void BreakConnect() override
    {
        m_pParser->m_pReader = nullptr;
        m_pParser->m_bHaveLayout = false;
    }

private:
    CWavParser* m_pParser;
};

class CWavParser::COutputPin final : public CSourceStream {
public:
    explicit COutputPin(CWavParser* parser) : CSourceStream(parser, u"output"), m_pParser(parser) {}

    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (!m_pParser->m_bHaveLayout) return VFW_E_NOT_CONNECTED;
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = MakeAudioMediaType(m_pParser->m_layout.wfx);
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override
    {
        if (!mt) return E_POINTER;
        if (!m_pParser->m_bHaveLayout) return VFW_E_NOT_CONNECTED;
        WAVEFORMATEX wfx{};
        if (!(mt->majortype == MEDIATYPE_Audio) || !GetWaveFormat(*mt, &wfx)) return S_FALSE;
        const WAVEFORMATEX& own = m_pParser->m_layout.wfx;
        const bool same = wfx.wFormatTag == own.wFormatTag && wfx.nChannels == own.nChannels &&
                          wfx.nSamplesPerSec == own.nSamplesPerSec && wfx.wBitsPerSample == own.wBitsPerSample &&
                          wfx.nBlockAlign == own.nBlockAlign;
        return same && mt->subtype == AudioSubtypeFromTag(own.wFormatTag) ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        return DecidePcmBufferSize(allocator, *request, m_pParser->m_layout.wfx);
    }

protected:
    HRESULT OnThreadStart() override
    {
        m_llPos = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override
    {
        const WaveLayout& layout = m_pParser->m_layout;
        const WORD align = layout.wfx.nBlockAlign;
        const LONGLONG left = layout.llDataLength - m_llPos;
        if (left < align) return S_FALSE;
        LONG n = sample->GetSize();
        n -= n % align;
        if (n > left) n = static_cast<LONG>(left);
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        const HRESULT hr = m_pParser->m_pReader->SyncRead(layout.llDataStart + m_llPos, n, buffer);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) {
            // The file is shorter now than when its header was read: deliver what is still there.
            LONGLONG total = 0, available = 0;
            m_pParser->m_pReader->Length(&total, &available);
            LONGLONG there = total - (layout.llDataStart + m_llPos);
            if (there < n) n = there < 0 ? 0 : static_cast<LONG>(there);
            n -= n % align;
            if (n == 0) return S_FALSE;
        }
        sample->SetActualDataLength(n);
        const LONGLONG rate = layout.wfx.nAvgBytesPerSec;
        REFERENCE_TIME start = m_llPos * UNITS / rate;
        REFERENCE_TIME end = (m_llPos + n) * UNITS / rate;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(m_llPos == 0);
        m_llPos += n;
        return S_OK;
    }

private:
    CWavParser* m_pParser;
    LONGLONG m_llPos = 0;
};

CWavParser::CWavParser()
    : CBaseFilter(CLSID_WAVEParser), m_pInput(std::make_unique<CInputPin>(this)),
      m_pOutput(std::make_unique<COutputPin>(this))
{
}

CWavParser::~CWavParser() = default;

CBasePin* CWavParser::GetPin(int index)
{
    if (index == 0) return m_pInput.get();
    if (index == 1) return m_pOutput.get();
    return nullptr;
}

} // namespace dshow
