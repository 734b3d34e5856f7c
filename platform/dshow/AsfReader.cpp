/*
 * Reads an ASF file with FFmpeg's demuxer and delivers its still compressed packets, with one
 * output pin for each usable audio or video stream. Load opens the file and builds the pins;
 * OnStartStreaming then tells the shared CDemuxer which streams are connected. The pins' threads
 * all pull from that one demuxer: a thread that needs a packet reads the file itself and queues
 * what belongs to other wanted streams. Stopping a pin aborts the demuxer's waits, and the next
 * Prepare clears that state and starts the file again from the beginning.
 */
#include "platform/dshow/AsfReader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/OutputPin.h"
#include "platform/libav/Libav.h"
#include "platform/libav/LocalInput.h"
#include "platform/win32/CString.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {

// Packets kept for one stream while another stream's thread reads on.
constexpr std::size_t kMaxQueued = 512;
// The least size of one sample buffer for each kind of stream. A packet has to fit into a single
// buffer, or FillBuffer fails.
constexpr LONG kAudioBufferBytes = 256 * 1024;
constexpr LONG kVideoBufferBytes = 4 * 1024 * 1024;

// The wave-format tag of a WMA codec, for streams that do not carry one.
WORD WaveTagOf(const AVCodecParameters& par) {
    // A tag from the file wins if it fits the 16-bit field; a larger value, such as a
    // four-character code, cannot be a wave-format tag. Codecs outside the list give 0.
    if (par.codec_tag != 0 && par.codec_tag <= 0xFFFF) return static_cast<WORD>(par.codec_tag);
    switch (par.codec_id) {
    case AV_CODEC_ID_WMAV1: return 0x0160;
    case AV_CODEC_ID_WMAV2: return 0x0161;
    case AV_CODEC_ID_WMAPRO: return 0x0162;
    case AV_CODEC_ID_WMALOSSLESS: return 0x0163;
    case AV_CODEC_ID_WMAVOICE: return 0x000A;
    default: return 0;
    }
}

// The media type of an audio stream: its wave format followed by the codec's own data (cbSize bytes).
bool AudioTypeOf(const AVCodecParameters& par, CMediaType* mt) {
    const int channels = par.ch_layout.nb_channels;
    if (channels <= 0 || channels > 0xFFFF || par.sample_rate <= 0) return false;
    const std::size_t extra =
        par.extradata && par.extradata_size > 0 ? static_cast<std::size_t>(par.extradata_size) : 0;
    // Keeps the codec data within the 16-bit cbSize, with room for the header as well.
    if (extra > 0xFFFF - sizeof(WAVEFORMATEX)) return false;
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra, 0);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WaveTagOf(par);
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(par.sample_rate);
    // From bits to bytes per second: 128,000 gives 16,000. An unknown rate stays 0.
    wfx.nAvgBytesPerSec = par.bit_rate > 0 ? static_cast<DWORD>(par.bit_rate / 8) : 0;
    wfx.nBlockAlign = static_cast<WORD>(par.block_align > 0 && par.block_align <= 0xFFFF ? par.block_align : 0);
    // 16 bits stand in when the stream does not state a width.
    wfx.wBitsPerSample = static_cast<WORD>(par.bits_per_coded_sample > 0 ? par.bits_per_coded_sample : 16);
    wfx.cbSize = static_cast<WORD>(extra);
    std::memcpy(block.data(), &wfx, sizeof wfx);
    if (extra) std::memcpy(block.data() + sizeof wfx, par.extradata, extra);
    mt->Clear();
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = AudioSubtypeFromTag(wfx.wFormatTag);
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = wfx.nBlockAlign;
    mt->formattype = FORMAT_WaveFormatEx;
    return mt->SetFormat(block.data(), static_cast<ULONG>(block.size()));
}

// The media type of a video stream: its four-character code as subtype; no format block.
void VideoTypeOf(const AVCodecParameters& par, CMediaType* mt) {
    mt->Clear();
    mt->majortype = MEDIATYPE_Video;
    // The PCM subtype serves as a pattern: subtypes made from a format code share everything after
    // Data1, so only that part is replaced.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = par.codec_tag;
    mt->subtype = subtype;
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = TRUE;
    mt->formattype = FORMAT_None;
}

}  // namespace

// One file position shared by several threads. m_lock is held during the read itself, so one
// thread reads at a time and the queues stay in file order. The demuxer owns the queued packets; a
// packet handed out belongs to the caller.
class CAsfReader::CDemuxer {
public:
    ~CDemuxer() { Close(); }

    HRESULT Open(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Kept because Prepare opens the same file again for a later run.
        m_path = path;
        return OpenLocked();
    }

    // The pointer changes when Prepare reopens the file, so it must not be kept from one run to
    // the next.
    AVFormatContext* Context() const { return m_pContext; }

    // Before a run: back to the start when the last run read anything; `wanted` are the streams whose pins
    // will take packets.
    HRESULT Prepare(const std::vector<int>& wanted) {
        std::lock_guard<std::mutex> guard(m_lock);
        ClearQueues();
        // m_bReadAny is cleared only by a successful open. If reopening fails, the context is
        // null, NextPacket gives E_UNEXPECTED, and the next Prepare tries again.
        if (m_bReadAny) {
            Close();
            const HRESULT hr = OpenLocked();
            SONVEY_RETURN_IF_FAILED(hr, "opening the file again");
        }
        m_wanted.assign(m_pContext->nb_streams, false);
        for (int s : wanted)
            if (s >= 0 && static_cast<unsigned>(s) < m_pContext->nb_streams)
                m_wanted[static_cast<std::size_t>(s)] = true;
        m_bEnd = m_bAbort = false;
        return S_OK;
    }

    // Wakes every thread that waits; NextPacket gives S_FALSE until the next Prepare.
    void Abort() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bAbort = true;
        m_cv.notify_all();
    }

    // The stream's thread has ended: its packets are dropped from now on.
    void Release(int stream) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Once unwanted, the stream no longer counts in OtherQueueFull, so a thread held up by its
        // full queue can read on. A negative number becomes a huge index and fails both range
        // checks.
        if (static_cast<std::size_t>(stream) < m_wanted.size()) m_wanted[static_cast<std::size_t>(stream)] = false;
        if (static_cast<std::size_t>(stream) < m_queues.size()) Drop(m_queues[static_cast<std::size_t>(stream)]);
        m_cv.notify_all();
    }

    // The next packet of the stream into *out: S_OK, or S_FALSE at the end of the file (or of the run).
    HRESULT NextPacket(int stream, AVPacket* out) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_pContext || static_cast<std::size_t>(stream) >= m_queues.size()) return E_UNEXPECTED;
        for (;;) {
            if (m_bAbort) return S_FALSE;
            auto& queue = m_queues[static_cast<std::size_t>(stream)];
            if (!queue.empty()) {
                AVPacket* packet = queue.front();
                queue.pop_front();
                // Moves the data reference without copying the bytes; the emptied packet is then
                // freed.
                libav::Av().av_packet_move_ref(out, packet);
                libav::Av().av_packet_free(&packet);
                m_cv.notify_all();
                return S_OK;
            }
            if (m_bEnd) return S_FALSE;
            // Limits memory: with 512 packets waiting for a video stream, the audio thread stops
            // reading until the video thread takes some or is released. The wait gives up the lock
            // so that this can happen, and the 20 ms limit makes the thread test again even
            // without a signal.
            if (OtherQueueFull(stream)) {
                m_cv.wait_for(guard, std::chrono::milliseconds(20));
                continue;
            }
            // Set before the read because even a failed read can move the file position.
            m_bReadAny = true;
            if (libav::Av().av_read_frame(m_pContext, out) < 0) {
                // The end of the file, or damage the demuxer cannot get past: every stream ends here.
                m_bEnd = true;
                m_cv.notify_all();
                continue;
            }
            const int index = out->stream_index;
            if (index == stream) return S_OK;
            if (index >= 0 && static_cast<std::size_t>(index) < m_wanted.size() &&
                m_wanted[static_cast<std::size_t>(index)]) {
                AVPacket* kept = libav::Av().av_packet_alloc();
                if (!kept) {
                    libav::Av().av_packet_unref(out);
                    return E_OUTOFMEMORY;
                }
                // Leaves `out` blank again for the next turn of the loop.
                libav::Av().av_packet_move_ref(kept, out);
                m_queues[static_cast<std::size_t>(index)].push_back(kept);
                m_cv.notify_all();
            } else {
                libav::Av().av_packet_unref(out);
            }
        }
    }

private:
    // The caller holds m_lock. Members change only once the file is open, so a failed first open
    // leaves the demuxer empty.
    HRESULT OpenLocked() {
        if (!libav::Load()) return REGDB_E_CLASSNOTREG;  // FFmpeg is not there: no ASF reader
        const AVInputFormat* asf = libav::Av().av_find_input_format("asf");
        if (!asf) return REGDB_E_CLASSNOTREG;
        AVFormatContext* context = nullptr;
        const int err = libav::OpenLocalInput(&context, m_path.c_str(), asf);
        // A missing file has its own error code; every other failure to open counts as a wrong
        // format.
        if (err < 0)
            return err == AVERROR(ENOENT) ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : VFW_E_INVALID_FILE_FORMAT;
        m_pContext = context;
        m_bReadAny = false;
        m_queues.assign(m_pContext->nb_streams, {});
        m_wanted.assign(m_pContext->nb_streams, false);
        return S_OK;
    }

    // Takes no lock itself: Prepare calls it with m_lock held, and a std::mutex cannot be locked
    // twice by one thread.
    void Close() {
        ClearQueues();
        if (m_pContext) libav::Av().avformat_close_input(&m_pContext);
        m_pContext = nullptr;
    }

    static void Drop(std::deque<AVPacket*>& queue) {
        for (AVPacket* p : queue) libav::Av().av_packet_free(&p);
        queue.clear();
    }

    void ClearQueues() {
        for (auto& q : m_queues) Drop(q);
    }

    bool OtherQueueFull(int stream) const {
        // The caller's own queue is left out, as it is empty at that point. m_wanted and m_queues
        // both have one entry per stream of the file, so one index serves both.
        for (std::size_t s = 0; s < m_queues.size(); ++s)
            if (static_cast<int>(s) != stream && m_wanted[s] && m_queues[s].size() >= kMaxQueued) return true;
        return false;
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::string m_path;
    AVFormatContext* m_pContext = nullptr;
    bool m_bReadAny = false;
    bool m_bEnd = false;
    bool m_bAbort = false;
    std::vector<std::deque<AVPacket*>> m_queues;
    std::vector<bool> m_wanted;
};

class CAsfReader::COutputPin final : public CSourceStream {
public:
    COutputPin(CAsfReader* reader, int stream, std::u16string name, const CMediaType& mt)
        : CSourceStream(reader, std::move(name)), m_pReader(reader), m_nStream(stream), m_mt(mt) {}
    ~COutputPin() override {
        if (m_pPacket) libav::Av().av_packet_free(&m_pPacket);
    }

    // The stream's index in the file, which differs from the pin's index when an earlier stream
    // got no pin.
    int Stream() const { return m_nStream; }

    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_mt;
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        // The stream is delivered as it is stored, so only its own type is accepted.
        return SameMediaType(*mt, m_mt) ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        const bool audio = m_mt.majortype == MEDIATYPE_Audio;
        ALLOCATOR_PROPERTIES want{};
        // The other side's request can raise these numbers but not lower them: 2 audio buffers
        // asked for become 8, and 20 stay 20.
        want.cBuffers = std::max<LONG>(request->cBuffers, audio ? 8 : 4);
        want.cbBuffer = std::max<LONG>(request->cbBuffer, audio ? kAudioBufferBytes : kVideoBufferBytes);
        want.cbAlign = request->cbAlign > 0 ? request->cbAlign : 1;
        want.cbPrefix = request->cbPrefix;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        SONVEY_RETURN_IF_FAILED(hr, "the allocator refused the buffers");
        return actual.cbBuffer > 0 ? S_OK : E_FAIL;
    }

    // A thread waiting for the demuxer is woken before the base waits for it to end.
    HRESULT Inactive() override {
        // This wakes the waiting threads of all pins, not just this one, and the abort lasts until
        // the next Prepare.
        m_pReader->m_pDemuxer->Abort();
        return CSourceStream::Inactive();
    }

protected:
    HRESULT OnThreadStart() override {
        // One packet serves every run of the pin and is freed in the destructor.
        if (!m_pPacket) m_pPacket = libav::Av().av_packet_alloc();
        return m_pPacket ? S_OK : E_OUTOFMEMORY;
    }

    void OnThreadEnd() override { m_pReader->m_pDemuxer->Release(m_nStream); }

    HRESULT FillBuffer(IMediaSample* sample) override {
        for (;;) {
            const HRESULT hr = m_pReader->m_pDemuxer->NextPacket(m_nStream, m_pPacket);
            if (hr != S_OK) return hr;
            // Packets without data are skipped, so an empty sample is not sent.
            if (m_pPacket->size > 0) break;
            libav::Av().av_packet_unref(m_pPacket);
        }
        // Gives the packet's data back on every way out, the overflow included, so the next
        // NextPacket call finds it blank.
        struct Unref {
            AVPacket* p;
            ~Unref() { libav::Av().av_packet_unref(p); }
        } unref{m_pPacket};
        if (m_pPacket->size > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        std::memcpy(buffer, m_pPacket->data, static_cast<std::size_t>(m_pPacket->size));
        sample->SetActualDataLength(m_pPacket->size);
        const AVStream* st = m_pReader->m_pDemuxer->Context()->streams[m_nStream];
        if (m_pPacket->pts != AV_NOPTS_VALUE) {
            // Converts from the stream's time base to units of 100 ns: with a base of 1/1000, a
            // pts of 1500 becomes 15,000,000, or 1.5 seconds. An unknown duration is 0 and makes
            // the end equal to the start. Packets without a pts get no time here.
            REFERENCE_TIME start = av_rescale_q(m_pPacket->pts, st->time_base, AVRational{1, static_cast<int>(UNITS)});
            REFERENCE_TIME end =
                start + av_rescale_q(m_pPacket->duration, st->time_base, AVRational{1, static_cast<int>(UNITS)});
            sample->SetTime(&start, &end);
        }
        sample->SetSyncPoint((m_pPacket->flags & AV_PKT_FLAG_KEY) != 0);
        return S_OK;
    }

private:
    CAsfReader* m_pReader;
    int m_nStream;
    CMediaType m_mt;
    AVPacket* m_pPacket = nullptr;
};

CAsfReader::CAsfReader() : CBaseFilter(CLSID_WMAsfReader) {}

CAsfReader::~CAsfReader() {
    // Pins go before the demuxer they read from.
    m_pins.clear();
}

HRESULT CAsfReader::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(riid, out);
}

HRESULT CAsfReader::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    // A filter loads one file in its lifetime. The demuxer and pins stay local until everything
    // has worked, so after a failure Load can be called again.
    if (m_pDemuxer) return E_UNEXPECTED;
    if (!*fileName) return E_INVALIDARG;
    auto demuxer = std::make_unique<CDemuxer>();
    HRESULT hr = demuxer->Open(win32::Utf16ToUtf8(fileName));
    SONVEY_RETURN_IF_FAILED(hr, "opening the file");
    std::vector<std::unique_ptr<COutputPin>> pins;
    const AVFormatContext* context = demuxer->Context();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters& par = *context->streams[i]->codecpar;
        CMediaType mt;
        if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
            // An audio stream without a usable channel count or sample rate gets no pin, but the
            // rest of the file still loads.
            if (!AudioTypeOf(par, &mt)) continue;
        } else if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
            VideoTypeOf(par, &mt);
        } else {
            continue;
        }
        // Numbered by pin, not by stream: if stream 0 is skipped, streams 1 and 2 become "Raw
        // Stream 0" and "Raw Stream 1".
        std::u16string name = u"Raw Stream ";
        for (char c : std::to_string(pins.size())) name += static_cast<char16_t>(c);
        pins.push_back(std::make_unique<COutputPin>(this, static_cast<int>(i), std::move(name), mt));
    }
    if (pins.empty()) return VFW_E_INVALID_FILE_FORMAT;
    m_pDemuxer = std::move(demuxer);
    m_pins = std::move(pins);
    m_fileName = fileName;
    return S_OK;
}

HRESULT CAsfReader::GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    CMediaType stream;
    stream.majortype = MEDIATYPE_Stream;
    stream.subtype = MEDIASUBTYPE_Asf;
    return GiveCurrentFile(m_fileName, m_pDemuxer != nullptr, &stream, fileName, pmt);
}

int CAsfReader::GetPinCount() { return static_cast<int>(m_pins.size()); }

CBasePin* CAsfReader::GetPin(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < m_pins.size() ? m_pins[static_cast<std::size_t>(index)].get()
                                                                         : nullptr;
}

HRESULT CAsfReader::OnStartStreaming() {
    // A filter without a file has nothing to prepare and still starts.
    if (!m_pDemuxer) return S_OK;
    std::vector<int> wanted;
    for (auto& pin : m_pins)
        if (pin->IsConnected()) wanted.push_back(pin->Stream());
    return m_pDemuxer->Prepare(wanted);
}

}  // namespace dshow
