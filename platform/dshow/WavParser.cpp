/*
 * Turns a byte stream pulled through IAsyncReader into timed PCM samples. Connecting the input pin
 * stores the reader and parses the header into the parser's shared layout; the output pin takes
 * its type, buffer sizes and read positions from that layout. Both are set during connection and
 * read by FillBuffer without a lock, so they must not change while the streaming thread runs.
 * Offsets count bytes as the file stores them, even where float samples go out as 16-bit.
 */
#include "platform/dshow/WavParser.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dshow/FilterClsids.h"
#include "platform/riff/ChunkWalk.h"
#include "platform/riff/FloatSamples.h"
#include "platform/riff/LittleEndian.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {

// The reader's bytes as the chunk walk reads them.
class ReaderFile final : public riff::ByteFile {
public:
    explicit ReaderFile(IAsyncReader* reader) : m_pReader(reader) {}
    bool ReadAt(unsigned long long position, void* out, DWORD n) override {
        // The reader takes a signed 64-bit position and a signed 32-bit length, so larger values
        // are refused before the casts could make them negative. Only S_OK counts as success:
        // S_FALSE means the stream ended inside the read, and a partly filled block must not pass
        // for a whole one.
        if (position > 0x7FFFFFFFFFFFFFFFull || n > 0x7FFFFFFF) return false;
        return m_pReader->SyncRead(static_cast<LONGLONG>(position), static_cast<LONG>(n), static_cast<BYTE*>(out)) ==
               S_OK;
    }
    bool WriteAt(unsigned long long, const void*, DWORD) override { return false; }
    bool Length(unsigned long long* length) override {
        LONGLONG total = 0, available = 0;
        if (FAILED(m_pReader->Length(&total, &available)) || total < 0) return false;
        *length = static_cast<unsigned long long>(total);
        return true;
    }

private:
    IAsyncReader* m_pReader;
};

// The parser checks the ids, skips chunks it does not know and plays data of an unset size to the end.
riff::WaveRules ParserRules() {
    riff::WaveRules rules;
    rules.checkIds = true;
    rules.formatFirst = false;
    rules.formatKeep = 40;
    rules.dataToEndOfFile = true;
    return rules;
}

// The file's format from its fmt chunk, or why the parser refuses it.
HRESULT CheckFormat(const riff::FormatRecord& record, WAVEFORMATEX* wfx) {
    const WAVEFORMATEX& stored = record.wfx;
    if (!riff::IsPcmOrFloat(stored.wFormatTag, stored.wBitsPerSample)) return VFW_E_UNSUPPORTED_STREAM;
    // Zero channels or a zero rate would later become a zero block size or byte rate, and both are
    // divisors in the code below. The upper limits keep the derived byte rate small: 32 channels
    // of 8 bytes at 1000000 Hz give 256000000 bytes a second.
    if (stored.nChannels == 0 || stored.nChannels > 32 || stored.nSamplesPerSec == 0 || stored.nSamplesPerSec > 1000000)
        return VFW_E_INVALID_FILE_FORMAT;
    // Derived from the fields that say what the samples are; some writers get the stored ones wrong.
    *wfx = riff::PcmWaveFormat(stored.nChannels, stored.nSamplesPerSec, stored.wBitsPerSample);
    // The stored tag has to survive, since ParseWaveHeader and FillBuffer recognise a float file
    // by it.
    wfx->wFormatTag = stored.wFormatTag;
    return S_OK;
}

// Float samples (4 or 8 bytes, little-endian IEEE) as 16-bit PCM.
void FloatToPcm16(const BYTE* in, int bytes, std::size_t count, BYTE* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // `count` is in single values, not frames: one stereo frame of 32-bit floats is a count of
        // 2, with 8 bytes read and 4 written.
        const double x = bytes == 8 ? riff::GetLEFloat64(in + i * 8) : riff::GetLEFloat32(in + i * 4);
        riff::PutLE16(out + i * 2, static_cast<std::uint16_t>(riff::FloatToPcm16(x)));
    }
}

}  // namespace

HRESULT ParseWaveHeader(IAsyncReader* reader, WaveLayout* layout) {
    if (!reader || !layout) return E_POINTER;
    LONGLONG total = 0, available = 0;
    // Asked before the walk so that a reader that cannot tell its length returns its own error; a
    // failure inside the walk comes out as VFW_E_INVALID_FILE_FORMAT.
    const HRESULT hr = reader->Length(&total, &available);
    SONVEY_RETURN_IF_FAILED(hr, "reading the file's length");
    ReaderFile bytes(reader);
    riff::WaveLayout wave;
    if (riff::ReadWaveLayout(bytes, ParserRules(), &wave) != riff::WaveVerdict::Ok) return VFW_E_INVALID_FILE_FORMAT;
    const HRESULT checked = CheckFormat(wave.format, &layout->wfxFile);
    if (FAILED(checked)) return checked;
    const WAVEFORMATEX& file = layout->wfxFile;
    layout->wfx =
        file.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? riff::PcmWaveFormat(file.nChannels, file.nSamplesPerSec, 16) : file;
    // The start is an absolute position in the reader's stream. The length is cut to a multiple of
    // the frame size: 1003 bytes of 4-byte frames count as 1000.
    layout->llDataStart = static_cast<LONGLONG>(wave.dataStart);
    // Whole frames only.
    layout->llDataLength = static_cast<LONGLONG>(wave.dataLength - wave.dataLength % file.nBlockAlign);
    return S_OK;
}

class CWavParser::CInputPin final : public CBasePin {
public:
    explicit CInputPin(CWavParser* parser) : CBasePin(parser, PINDIR_INPUT, u"input pin"), m_pParser(parser) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        if (!(mt->majortype == MEDIATYPE_Stream)) return S_FALSE;
        // An upstream filter that names no subtype is accepted too; the header read in
        // CompleteConnect then decides.
        if (!(mt->subtype == MEDIASUBTYPE_WAVE) && !(mt->subtype == GUID_NULL)) return S_FALSE;
        return S_OK;
    }

protected:
    HRESULT CheckConnect(IPin* pin) override {
        HRESULT hr = CBasePin::CheckConnect(pin);
        SONVEY_RETURN_IF_FAILED(hr, "the peer does not fit");
        // The reader must be in place before CompleteConnect, which parses through it.
        // ReleaseAndGetAddressOf first drops a reader left by an earlier attempt.
        hr = pin->QueryInterface(IID_PPV_ARGS(m_pParser->m_pReader.ReleaseAndGetAddressOf()));
        return FAILED(hr) ? E_NOINTERFACE : S_OK;
    }

    HRESULT CompleteConnect(IPin*) override {
        const HRESULT hr = ParseWaveHeader(m_pParser->m_pReader.Get(), &m_pParser->m_layout);
        // A failed parse may leave m_layout partly filled, so the output pin's type methods go by
        // this flag and not by the layout's contents.
        m_pParser->m_bHaveLayout = SUCCEEDED(hr);
        return hr;
    }

    void BreakConnect() override {
        m_pParser->m_pReader = nullptr;
        m_pParser->m_bHaveLayout = false;
    }

private:
    CWavParser* m_pParser;
};

// The pin offers one type. Its progress is m_llPos, a byte offset inside the data chunk that
// OnThreadStart resets and FillBuffer advances after each sample.
class CWavParser::COutputPin final : public CSourceStream {
public:
    explicit COutputPin(CWavParser* parser) : CSourceStream(parser, u"output"), m_pParser(parser) {}

    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (!m_pParser->m_bHaveLayout) return VFW_E_NOT_CONNECTED;
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = MakeAudioMediaType(m_pParser->m_layout.wfx);
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        if (!m_pParser->m_bHaveLayout) return VFW_E_NOT_CONNECTED;
        WAVEFORMATEX wfx{};
        if (!(mt->majortype == MEDIATYPE_Audio) || !GetWaveFormat(*mt, &wfx)) return S_FALSE;
        const WAVEFORMATEX& own = m_pParser->m_layout.wfx;
        // nAvgBytesPerSec is not compared, so a type that differs only there is still accepted.
        const bool same = wfx.wFormatTag == own.wFormatTag && wfx.nChannels == own.nChannels &&
                          wfx.nSamplesPerSec == own.nSamplesPerSec && wfx.wBitsPerSample == own.wBitsPerSample &&
                          wfx.nBlockAlign == own.nBlockAlign;
        return same && mt->subtype == AudioSubtypeFromTag(own.wFormatTag) ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // Sized by the delivered format, not the file's; FillBuffer converts the capacity back
        // into file bytes.
        return DecidePcmBufferSize(allocator, *request, m_pParser->m_layout.wfx);
    }

protected:
    HRESULT OnThreadStart() override {
        m_llPos = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        const WaveLayout& layout = m_pParser->m_layout;
        // Positions and sizes count the file's bytes; a float file is read whole frames at a time into a
        // scratch block and delivered as 16-bit samples.
        const WORD align = layout.wfxFile.nBlockAlign;
        const WORD outAlign = layout.wfx.nBlockAlign;
        const bool converted = layout.wfxFile.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        const LONGLONG left = layout.llDataLength - m_llPos;
        if (left < align) return S_FALSE;
        // The buffer's capacity in output frames, expressed as file bytes. For stereo 32-bit
        // float, align is 8 and outAlign 4, so a 44100-byte buffer holds 11025 frames and 88200
        // bytes are read. For PCM both sizes are equal and this only rounds down to whole frames.
        LONG n = sample->GetSize() / outAlign * align;
        if (n > left) n = static_cast<LONG>(left);
        BYTE* out = nullptr;
        sample->GetPointer(&out);
        BYTE* buffer = out;
        if (converted) {
            // The block only grows, so later samples reuse it without allocating.
            if (m_scratch.size() < static_cast<std::size_t>(n)) m_scratch.resize(static_cast<std::size_t>(n));
            buffer = m_scratch.data();
        }
        const HRESULT hr = m_pParser->m_pReader->SyncRead(layout.llDataStart + m_llPos, n, buffer);
        SONVEY_RETURN_IF_FAILED(hr, "reading the data chunk");
        if (hr == S_FALSE) {
            // The file is shorter now than when its header was read: deliver what is still there.
            LONGLONG total = 0, available = 0;
            m_pParser->m_pReader->Length(&total, &available);
            LONGLONG there = total - (layout.llDataStart + m_llPos);
            if (there < n) n = there < 0 ? 0 : static_cast<LONG>(there);
            // A cut can fall inside a frame: 10 bytes left with 4-byte frames become 8. When no
            // whole frame is left, the stream ends here.
            n -= n % align;
            if (n == 0) return S_FALSE;
        }
        if (converted) {
            const std::size_t samples = static_cast<std::size_t>(n) / (layout.wfxFile.wBitsPerSample / 8);
            FloatToPcm16(buffer, layout.wfxFile.wBitsPerSample / 8, samples, out);
            sample->SetActualDataLength(static_cast<LONG>(n / align * outAlign));
        } else {
            sample->SetActualDataLength(n);
        }
        // The file's byte rate is the right divisor because m_llPos counts file bytes. Both times
        // come from the total position, so rounding does not add up from sample to sample: in
        // 16-bit stereo at 44100 Hz the rate is 176400, and position 44100 gives 2500000 units, a
        // quarter of a second.
        const LONGLONG rate = layout.wfxFile.nAvgBytesPerSec;
        REFERENCE_TIME start = m_llPos * UNITS / rate;
        REFERENCE_TIME end = (m_llPos + n) * UNITS / rate;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        // Only the first sample of a run is marked as a break; the rest follow on without gaps.
        sample->SetDiscontinuity(m_llPos == 0);
        m_llPos += n;
        return S_OK;
    }

private:
    CWavParser* m_pParser;
    LONGLONG m_llPos = 0;
    std::vector<BYTE> m_scratch;
};

CWavParser::CWavParser()
    : CBaseFilter(CLSID_WAVEParser),
      m_pInput(std::make_unique<CInputPin>(this)),
      m_pOutput(std::make_unique<COutputPin>(this)) {}

// Defined here because the unique_ptr members need the complete pin classes to destroy them.
CWavParser::~CWavParser() = default;

CBasePin* CWavParser::GetPin(int index) {
    if (index == 0) return m_pInput.get();
    if (index == 1) return m_pOutput.get();
    return nullptr;
}

}  // namespace dshow
