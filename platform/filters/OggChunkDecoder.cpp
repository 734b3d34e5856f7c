/*
 * Worker threads each run Work, which decodes chunks with a separate libvorbisfile handle and puts
 * them in m_ready under their index. Read takes them from that map in index order on the caller's
 * thread. m_lock guards the map, the read position and the stop flags, while the decoding itself
 * runs outside it. m_cv signals both ways: a chunk has arrived, or the reader has moved on and
 * workers may continue.
 */
#include "platform/filters/OggChunkDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/filters/VorbisChannels.h"

namespace filters {

namespace {
// Chunks decoded ahead of the reader, besides one per worker.
constexpr long long kAhead = 2;
constexpr int kMaxHolesInARow = 1024;
}  // namespace

COggChunkDecoder::COggChunkDecoder(std::string path, long long totalFrames, int channels, long rate,
                                   long long chunkFrames, int workers)
    : m_path(std::move(path)),
      m_llTotal(totalFrames),
      m_nChannels(channels),
      m_lRate(rate),
      m_llChunk(chunkFrames),
      m_nWorkers(workers) {
    for (int w = 0; w < workers; ++w) m_threads.emplace_back(&COggChunkDecoder::Work, this, w);
}

COggChunkDecoder::~COggChunkDecoder() {
    {
        // Set under the lock, so a worker about to wait cannot miss the wake-up. The joins come
        // after its release because workers need the lock to finish.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads) t.join();
}

void COggChunkDecoder::Work(int first) {
    OggVorbis_File vf{};
    const bool open = ov_fopen(m_path.c_str(), &vf) == 0;
    const std::size_t frameBytes = static_cast<std::size_t>(m_nChannels) * 2;
    // With 3 workers, worker 1 takes chunks 1, 4, 7 and so on, so no index is decoded twice.
    for (long long index = first; index <= LastChunk(); index += m_nWorkers) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Bounds the memory held: with 3 workers and the reader in chunk 0, chunks up to 5 may
            // be decoded, and chunk 6 waits until the reader reaches 1.
            m_cv.wait(guard, [&] { return m_bStop || index <= m_llReading + m_nWorkers + kAhead; });
            if (m_bStop) break;
        }
        Chunk chunk;
        const bool last = index == LastChunk();
        // A failed seek leaves an empty, incomplete chunk, which Read takes as the end; only a
        // failed open becomes an error.
        if (!open || ov_pcm_seek(&vf, index * m_llChunk) != 0) {
            chunk.failed = !open;
        } else {
            const std::size_t want = last ? SIZE_MAX : static_cast<std::size_t>(m_llChunk) * frameBytes;
            chunk.pcm.resize(last ? static_cast<std::size_t>(m_llChunk) * frameBytes : want);
            std::size_t got = 0;
            int holes = 0;
            bool stop = false;
            while (got < want && !stop) {
                // Only the last chunk grows here, since its length is not trusted in advance.
                if (got == chunk.pcm.size()) chunk.pcm.resize(chunk.pcm.size() * 2);
                int link = 0;
                const std::size_t room = std::min(chunk.pcm.size(), want) - got;
                const long n = ov_read(&vf, reinterpret_cast<char*>(chunk.pcm.data() + got),
                                       static_cast<int>(std::min<std::size_t>(room, 1 << 20)), 0, 2, 1, &link);
                if (n == OV_HOLE) {
                    if (++holes > kMaxHolesInARow) break;
                    continue;
                }
                if (n <= 0) break;
                holes = 0;
                const vorbis_info* vi = ov_info(&vf, link);
                // Leaves before got advances, so the resize below drops this block.
                if (!vi || vi->channels != m_nChannels || vi->rate != m_lRate) break;
                VorbisToWaveOrder(chunk.pcm.data() + got, static_cast<std::size_t>(n), m_nChannels);
                got += static_cast<std::size_t>(n);
                std::lock_guard<std::mutex> guard(m_lock);
                stop = m_bStop;
            }
            chunk.pcm.resize(got);
            chunk.complete = last ? true : got == want;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_ready[index] = std::move(chunk);
        m_cv.notify_all();
    }
    if (open) ov_clear(&vf);
}

HRESULT COggChunkDecoder::Read(BYTE* buffer, LONG size, LONG* written, const std::function<bool()>& stop) {
    *written = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_bEnded) return S_FALSE;
    while (*written < size) {
        auto it = m_ready.find(m_llReading);
        if (it == m_ready.end()) {
            if (stop()) return S_FALSE;
            // Nothing notifies m_cv when stop() changes, so the wait is short and stop() is
            // polled.
            m_cv.wait_for(guard, std::chrono::milliseconds(10));
            continue;
        }
        Chunk& chunk = it->second;
        if (chunk.failed) return E_FAIL;
        const std::size_t n = std::min(chunk.pcm.size() - m_nUsed, static_cast<std::size_t>(size - *written));
        std::memcpy(buffer + *written, chunk.pcm.data() + m_nUsed, n);
        m_nUsed += n;
        *written += static_cast<LONG>(n);
        if (m_nUsed < chunk.pcm.size()) continue;
        // The chunk is used up: the audio ends with it when it is the last or ended short.
        const bool end = !chunk.complete || m_llReading == LastChunk();
        // Erasing invalidates chunk, so end is worked out first.
        m_ready.erase(it);
        m_nUsed = 0;
        ++m_llReading;
        m_cv.notify_all();
        if (end) {
            // Nothing after this is read: the workers may go.
            m_bEnded = m_bStop = true;
            return S_FALSE;
        }
    }
    return S_OK;
}

}  // namespace filters
