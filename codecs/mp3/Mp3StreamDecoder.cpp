#include "codecs/mp3/Mp3StreamDecoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/filters/MadInput.h"
#include "platform/tag/MpegHeader.h"
#include "platform/win32/Files.h"
#include "platform/win32/Processors.h"
#include "platform/win32/WorkerThreads.h"

namespace {

// How much input before its seam a stretch reads: more than the frames its lead-in needs (below) take, for
// frames of any size, so that the lead-in is always found in it.
constexpr std::uint64_t kLeadIn = 12 * 1024;
// The most main data a layer III frame takes from the frames before it (the bit reservoir).
constexpr int kReservoir = 511;
// A seam is the first frame that starts within this many bytes of the stretch's nominal start (or the
// nominal start itself when none does); less than the least stretch, so that seams keep their order.
constexpr std::uint64_t kSeamSearch = 8 * 1024;
// Bytes read past the next stretch's nominal start: the seam search, the frames that confirm it, and the
// last frame of this stretch with libmad's guard bytes behind it.
constexpr std::uint64_t kTail = 20 * 1024;
// Frames that must follow each other for a position to count as a frame start.
constexpr int kChainFrames = 3;
constexpr unsigned kMaxThreads = 8;

// One sample rounded to 16 bits and clipped. Rounding is floor((s + 2^12) / 2^13), which is s >> 13 plus bit
// 12 of s (no overflow near the ends of the range); clipping the rounded value to 16 bits gives what
// clipping s + 2^12 to the fixed-point range first gives.
constexpr int kShift = MAD_F_FRACBITS + 1 - 16;
inline std::int16_t Round16(mad_fixed_t s) {
    const mad_fixed_t rounded = (s >> kShift) + ((s >> (kShift - 1)) & 1);
    return static_cast<std::int16_t>(std::clamp<mad_fixed_t>(rounded, -32768, 32767));
}

#ifdef __SSE2__
// Four samples rounded as Round16 does; the signed saturation of the pack that follows is the clipping.
inline __m128i Round4(__m128i s) {
    return _mm_add_epi32(_mm_srai_epi32(s, kShift), _mm_and_si128(_mm_srai_epi32(s, kShift - 1), _mm_set1_epi32(1)));
}
#endif

// The header of the frame at `at` in the buffer when it belongs to the stream of `first` (the first such
// header found, which it becomes when unset); nullopt otherwise. `freeBytes` as for ParseFrameHeader.
std::optional<tamtag::FrameHeader> StreamHeader(const std::uint8_t* data, std::size_t size, std::size_t at,
                                                std::optional<tamtag::FrameHeader>& first, int freeBytes) {
    if (at + 4 > size) return std::nullopt;
    const auto h = tamtag::ParseFrameHeader(data + at, freeBytes);
    if (!h) return std::nullopt;
    if (first && (h->version != first->version || h->layer != first->layer || h->sampleRate != first->sampleRate))
        return std::nullopt;
    if (!first) first = h;
    return h;
}

// True when kChainFrames frames of one stream follow each other from pos, or such frames end exactly at
// the end of the file.
bool ChainAt(const std::uint8_t* data, std::size_t size, std::size_t pos, bool endIsFileEnd, int freeBytes) {
    std::optional<tamtag::FrameHeader> first;
    std::size_t at = pos;
    for (int k = 0; k < kChainFrames; ++k) {
        if (at == size && k > 0) return endIsFileEnd;
        const auto h = StreamHeader(data, size, at, first, freeBytes);
        if (!h) return false;
        at += static_cast<std::size_t>(h->length);
    }
    return true;
}

// First frame start in [from, limit) of the buffer, or nullopt.
std::optional<std::size_t> FindFrame(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t limit,
                                     bool endIsFileEnd, int freeBytes) {
    for (std::size_t at = from; at < limit && at + 4 <= size; ++at)
        if (data[at] == 0xFF && (data[at + 1] & 0xE0) == 0xE0 && ChainAt(data, size, at, endIsFileEnd, freeBytes))
            return at;
    return std::nullopt;
}

// Where a stretch's decode starts and from where its frames go through the synthesis filter bank, as
// buffer positions.
struct LeadIn {
    std::size_t start;
    std::size_t synthFrom;
};

// The shortest lead-in that leaves libmad's state at the seam `begin` as a decode from the stream's start
// leaves it, given the frame start `start` found at or after the window's start (`atStreamStart` when that
// is the stream's first frame). The state is made of three parts, each rebuilt from a few frames:
//  - the bit reservoir: after every frame libmad keeps the main data bytes just before the next frame
//    that the next frame's pointer asks for (at most kReservoir), so frames holding that much main data
//    rebuild it byte for byte; a frame whose pointer reaches further back than the reservoir holds is
//    skipped, as it would be at the stream's start;
//  - the layer III overlap, which holds the second half of the last granule's transform and depends on
//    that granule alone: a frame decoded with a whole reservoir sets it;
//  - the synthesis filter bank, whose history of 16 time slots is overwritten by the last frame before
//    the seam (18 or 36 slots), or by the last two in layer I (12 slots each).
// So, for layer III: frames whose main data areas cover the reservoir, one frame that sets the overlap,
// and the frame before the seam, which alone is synthesised. When the frames from `start` do not lead to
// the seam one after another, the whole window is decoded and synthesised.
LeadIn FindLeadIn(const std::uint8_t* data, std::size_t size, std::size_t start, std::size_t begin, bool atStreamStart,
                  int freeBytes) {
    const LeadIn whole{start, start};
    std::vector<std::size_t> chain;  // frame starts from `start` to the seam
    std::vector<int> mainData;       // the main data area of each
    std::optional<tamtag::FrameHeader> first;
    std::size_t at = start;
    while (at < begin) {
        const auto h = StreamHeader(data, size, at, first, freeBytes);
        if (!h) return whole;
        chain.push_back(at);
        const int side = h->version == 10 ? (h->channels == 1 ? 17 : 32) : (h->channels == 1 ? 9 : 17);
        mainData.push_back(std::max(0, h->length - 4 - (h->crc ? 2 : 0) - side));
        at += static_cast<std::size_t>(h->length);
    }
    const std::size_t synthesised = first && first->layer == 1 ? 2 : 1;
    if (at != begin || chain.size() < synthesised) return whole;
    std::size_t k = chain.size() - synthesised;
    const std::size_t synthFrom = chain[k];
    if (first->layer != 3) return {synthFrom, synthFrom};
    // The frame that sets the overlap, then the reservoir's frames before it.
    if (k == 0) return atStreamStart ? LeadIn{start, synthFrom} : whole;
    --k;
    int covered = 0;
    while (covered < kReservoir) {
        if (k == 0) return atStreamStart ? LeadIn{start, synthFrom} : whole;
        --k;
        covered += mainData[k];
    }
    return {chain[k], synthFrom};
}

class InputFile {
public:
    explicit InputFile(const CString& path)
        : m_file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr)) {
        if (m_file == INVALID_HANDLE_VALUE) m_file = nullptr;
    }
    ~InputFile() {
        if (m_file) CloseHandle(m_file);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    HANDLE Get() const { return m_file; }

private:
    HANDLE m_file;
};

// Reads n bytes at offset; false when they are not all there.
bool ReadAt(HANDLE file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    LONG high = static_cast<LONG>(offset >> 32);
    if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        high == -1)
        return false;
    std::size_t done = 0;
    while (done < n) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        if (!ReadFile(file, out + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// Drops the first frames of the decoded output and ends it after a given count.
class Trimmer {
public:
    Trimmer(std::uint64_t skip, std::uint64_t keep, unsigned channels)
        : m_skip(skip), m_keep(keep), m_channels(channels) {}

    // Hands the part of the block that survives the trim to the sink; false when the output is complete or
    // the sink ends it.
    bool Deliver(const std::int16_t* block, std::size_t frames, const Mp3StreamDecoder::Sink& sink) {
        std::size_t first = 0;
        if (m_skip > 0) {
            const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, frames));
            m_skip -= dropped;
            first = dropped;
        }
        frames -= first;
        if (m_keep > 0) {
            const std::uint64_t room = m_keep - m_delivered;
            if (frames >= room) {
                m_delivered = m_keep;
                if (room > 0) sink(block + first * m_channels, static_cast<std::size_t>(room));
                return false;
            }
        }
        m_delivered += frames;
        return frames == 0 || sink(block + first * m_channels, frames);
    }

private:
    std::uint64_t m_skip;
    std::uint64_t m_keep;
    std::uint64_t m_delivered = 0;
    unsigned m_channels;
};

enum class Delivery { kMore, kEnded, kStopped };

// Hands a decoded stretch to the sink a few frames at a time, so that a stop request is seen within a few
// frames of output, as often as a decode fed from the file block by block would see it.
Delivery Deliver(const std::vector<std::int16_t>& samples, std::size_t count, unsigned channels, Trimmer& trimmer,
                 const Mp3StreamDecoder::Sink& sink, const std::atomic<std::uint8_t>& stop) {
    const std::size_t kPiece = 1152 * 16;
    const std::size_t frames = count / channels;
    for (std::size_t at = 0; at < frames; at += kPiece) {
        if (stop.load()) return Delivery::kStopped;
        if (!trimmer.Deliver(samples.data() + at * channels, std::min(kPiece, frames - at), sink))
            return Delivery::kEnded;
    }
    return Delivery::kMore;
}

}  // namespace

Mp3StreamDecoder::Mp3StreamDecoder(Options options) : m_options(std::move(options)) {
    if (m_options.outChannels < 1 || m_options.outChannels > 2) m_options.outChannels = 2;
    m_options.stretchBytes = std::max(m_options.stretchBytes, kMinStretch);
}

std::size_t Mp3StreamDecoder::ConvertFrame(const mad_pcm& pcm, unsigned channels, std::int16_t* out) {
    const unsigned length = pcm.length;
    const bool twoIn = pcm.channels >= 2;
    const mad_fixed_t* left = pcm.samples[0];
    const mad_fixed_t* right = twoIn ? pcm.samples[1] : pcm.samples[0];
    if (channels == 2) {
        unsigned i = 0;
#ifdef __SSE2__
        // Four frames at a time: both channels rounded, interleaved and packed to 16 bits with saturation.
        for (; i + 4 <= length; i += 4) {
            const __m128i l = Round4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)));
            const __m128i r = Round4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                             _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
        }
#endif
        for (; i < length; ++i) {
            out[2 * i] = Round16(left[i]);
            out[2 * i + 1] = Round16(right[i]);
        }
        return std::size_t{length} * 2;
    }
    if (twoIn) {
        for (unsigned i = 0; i < length; ++i)
            out[i] = Round16(static_cast<mad_fixed_t>((static_cast<std::int64_t>(left[i]) + right[i]) / 2));
    } else {
        for (unsigned i = 0; i < length; ++i) out[i] = Round16(left[i]);
    }
    return length;
}

unsigned long Mp3StreamDecoder::FreeFormatRate(int sampleRate, int samplesPerFrame, int freeBytes) {
    if (sampleRate <= 0 || samplesPerFrame <= 0 || freeBytes <= 0) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(freeBytes) * 8 * static_cast<std::uint64_t>(sampleRate);
    const auto perFrame = static_cast<std::uint64_t>(samplesPerFrame);
    return static_cast<unsigned long>((bits + perFrame - 1) / perFrame);
}

void Mp3StreamDecoder::PlanStretches(unsigned threads) {
    m_starts.clear();
    const std::uint64_t size = m_options.stretchBytes;
    // Within the last two full stretches per worker, each stretch takes a share of what is left (down to a
    // sixteenth of the full size): the last stretches are small, so the workers run out of work together.
    const std::uint64_t least = std::max(kMinStretch, size / 16);
    const std::uint64_t tail = threads > 1 ? 2 * threads * size : 0;
    for (std::uint64_t at = m_options.audioStart; at < m_options.fileSize;) {
        m_starts.push_back(at);
        const std::uint64_t left = m_options.fileSize - at;
        at += left < tail ? std::clamp(left / (2 * threads), least, size) : size;
    }
}

Mp3StreamDecoder::Stretch Mp3StreamDecoder::DecodeStretch(void* handle, std::uint64_t index,
                                                          const std::atomic<bool>& cancel,
                                                          std::vector<std::uint8_t>& data,
                                                          std::vector<std::int16_t> samples) const {
    Stretch out;
    out.samples = std::move(samples);
    out.count = 0;
    const std::uint64_t fileSize = m_options.fileSize;
    const bool first = index == 0;
    const bool last = index + 1 >= StretchCount();
    const std::uint64_t nominal = Nominal(index);
    const std::uint64_t from = first ? nominal : std::max(m_options.audioStart, nominal - std::min(nominal, kLeadIn));
    const std::uint64_t to = last ? fileSize : std::min(fileSize, Nominal(index + 1) + kTail);
    const bool atFileEnd = to == fileSize;
    const auto size = static_cast<std::size_t>(to - from);

    // libmad decodes a frame only when it sees MAD_BUFFER_GUARD bytes behind it: at the end of the file they
    // are zeros, as for a decode of the whole file. Behind those, zeros that a frame's decode may read past
    // the bytes fed (MadInput.h), rather than the bytes of this thread's last stretch or no memory at all.
    data.resize(size + kMadTailBytes);
    std::memset(data.data() + size, 0, kMadTailBytes);
    if (!handle || !ReadAt(static_cast<HANDLE>(handle), from, data.data(), size)) {
        out.failed = true;
        return out;
    }
    const std::size_t feed = atFileEnd ? size + MAD_BUFFER_GUARD : size;

    // The seams of the stretch as buffer positions: frames that start in [begin, end) are its output.
    const int free = m_options.freeBytes;
    const auto seam = [&](std::uint64_t at) {
        const auto pos = static_cast<std::size_t>(at - from);
        return FindFrame(data.data(), size, pos, pos + kSeamSearch, atFileEnd, free).value_or(pos);
    };
    const std::size_t begin = first ? 0 : seam(nominal);
    const std::size_t end = last ? feed : seam(Nominal(index + 1));
    const std::size_t start = first ? 0 : FindFrame(data.data(), size, 0, begin, atFileEnd, free).value_or(begin);

    const LeadIn lead =
        first ? LeadIn{0, 0}
              : FindLeadIn(data.data(), size, start, begin, from == m_options.audioStart && start == 0, free);

    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    stream.options = 0;
    mad_stream_buffer(&stream, data.data() + lead.start, feed - lead.start);
    if (free > 0) {
        std::optional<tamtag::FrameHeader> any;
        if (const auto h = StreamHeader(data.data(), size, lead.start, any, free))
            stream.freerate = FreeFormatRate(h->sampleRate, h->samplesPerFrame, free);
    }
    // Room for the samples the stretch's bytes give at 128 kbit/s and above; more is made when needed.
    const std::size_t room = (end - begin) / 100 * 1152 * m_options.outChannels / 4;
    if (out.samples.size() < room) out.samples.resize(room);
    while (!cancel.load(std::memory_order_relaxed)) {
        const bool decoded = mad_frame_decode(&frame, &stream) == 0;
        if (!decoded && (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error))) break;
        // libmad reads every free-format header with the stream's free bit rate, also one of another layer or
        // rate, for which that rate can make a frame of no bytes: decoded again and again at the same place, it
        // would never end. Such a header is passed over as lost sync, so every turn moves through the input.
        if (stream.next_frame <= stream.this_frame) {
            stream.next_frame = stream.this_frame + 1;
            continue;
        }
        if (!decoded) continue;  // a frame that fails to decode is skipped
        const auto pos = static_cast<std::size_t>(stream.this_frame - data.data());
        if (pos >= end) break;
        if (pos < lead.synthFrom) continue;  // lead-in: decoded for the reservoir and the overlap only
        mad_synth_frame(&synth, &frame);
        if (pos < begin) continue;  // lead-in: synthesised for the filter bank's state only
        // Converted straight into the stretch's samples.
        const std::size_t n = std::size_t{synth.pcm.length} * m_options.outChannels;
        if (out.count + n > out.samples.size()) out.samples.resize(std::max(2 * out.samples.size(), out.count + n));
        out.count += ConvertFrame(synth.pcm, m_options.outChannels, out.samples.data() + out.count);
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return out;
}

Mp3StreamDecoder::Result Mp3StreamDecoder::Run(const Sink& sink, const Progress& progress,
                                               const std::atomic<std::uint8_t>& stop) {
    Trimmer trimmer(m_options.skipFrames, m_options.keepFrames, m_options.outChannels);
    unsigned threads =
        CapWorkerThreads(std::min(m_options.threads ? m_options.threads : win32::ProcessorsAvailable(), kMaxThreads));
    PlanStretches(threads);
    const std::uint64_t count = StretchCount();
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, count));
    std::atomic<bool> cancel{false};

    if (threads <= 1) {
        InputFile file(m_options.path);
        std::vector<std::uint8_t> input;
        std::vector<std::int16_t> samples;
        for (std::uint64_t k = 0; k < count; ++k) {
            if (stop.load()) return Result::kStopped;
            progress(Nominal(k));
            Stretch s = DecodeStretch(file.Get(), k, cancel, input, std::move(samples));
            if (s.failed) return Result::kFailed;
            const Delivery d = Deliver(s.samples, s.count, m_options.outChannels, trimmer, sink, stop);
            if (d == Delivery::kStopped) return Result::kStopped;
            if (d == Delivery::kEnded) break;
            samples = std::move(s.samples);
        }
        return Result::kDone;
    }

    // Workers take stretches in order and decode them; at most `window` stretches are decoded ahead of the
    // one being delivered, which bounds the memory held.
    const std::uint64_t window = threads + 2;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Stretch>> slots(window);
    std::vector<std::vector<std::int16_t>> spare;  // sample buffers of delivered stretches, for reuse
    std::uint64_t next = 0;
    std::uint64_t delivered = 0;

    const auto work = [&] {
        InputFile file(m_options.path);
        std::vector<std::uint8_t> input;
        while (true) {
            std::uint64_t k = 0;
            std::vector<std::int16_t> samples;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return cancel.load() || next >= count || next < delivered + window; });
                if (cancel.load() || next >= count) return;
                k = next++;
                if (!spare.empty()) {
                    samples = std::move(spare.back());
                    spare.pop_back();
                }
            }
            Stretch s = DecodeStretch(file.Get(), k, cancel, input, std::move(samples));
            {
                std::lock_guard guard(lock);
                slots[k % window] = std::move(s);
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

    Result result = Result::kDone;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (stop.load()) {
            result = Result::kStopped;
            break;
        }
        progress(Nominal(k));
        Stretch s;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return slots[k % window].has_value(); });
            s = std::move(*slots[k % window]);
            slots[k % window].reset();
            delivered = k + 1;
        }
        changed.notify_all();
        if (s.failed) {
            result = Result::kFailed;
            break;
        }
        const Delivery d = Deliver(s.samples, s.count, m_options.outChannels, trimmer, sink, stop);
        if (d == Delivery::kStopped) result = Result::kStopped;
        if (d != Delivery::kMore) break;
        std::lock_guard guard(lock);
        spare.push_back(std::move(s.samples));
    }
    cancel = true;
    changed.notify_all();
    for (std::thread& t : pool) t.join();
    return result;
}
