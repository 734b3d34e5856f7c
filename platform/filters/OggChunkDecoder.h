// Decodes a seekable single-stream Ogg Vorbis file on several threads at once, in chunks of a few seconds
// that are handed out in order, for a decode faster than one thread of libvorbisfile gives.
//
// Each worker opens the file on its own and decodes every n-th chunk from its exact sample position
// (Vorbis packets depend only on the one before, which libvorbisfile decodes when it seeks), so the
// chunks join into the same samples a decode from the start gives. Workers stay at most a few chunks
// ahead of the reader. A chunk that ends short (damage past which the decoder cannot go) ends the audio
// there; the last chunk runs to the end of the file, whatever the stream's length said.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace filters {

class COggChunkDecoder {
public:
    // Starts `workers` threads on the file at `path`, whose stream has `totalFrames` frames of
    // `channels` channels at `rate`, in chunks of `chunkFrames` frames.
    COggChunkDecoder(std::string path, long long totalFrames, int channels, long rate, long long chunkFrames,
                     int workers);
    // Stops and joins the workers.
    ~COggChunkDecoder();
    COggChunkDecoder(const COggChunkDecoder&) = delete;
    COggChunkDecoder& operator=(const COggChunkDecoder&) = delete;

    // Up to `size` bytes of 16-bit PCM in order: S_OK while there is more, S_FALSE at the end (also when
    // `stop` turns true while waiting), a failure when a worker could not open the file.
    HRESULT Read(BYTE* buffer, LONG size, LONG* written, const std::function<bool()>& stop);

private:
    struct Chunk {
        std::vector<BYTE> pcm;
        bool complete = false;  // all its frames (or, for the last chunk, all to the end of the file)
        bool failed = false;
    };

    void Work(int first);
    long long LastChunk() const { return (m_llTotal - 1) / m_llChunk; }

    const std::string m_path;
    const long long m_llTotal;
    const int m_nChannels;
    const long m_lRate;
    const long long m_llChunk;
    const int m_nWorkers;

    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bEnded = false;
    long long m_llReading = 0;  // the chunk the reader is in
    std::size_t m_nUsed = 0;    // bytes of it already read
    std::map<long long, Chunk> m_ready;
    std::vector<std::thread> m_threads;
};

}  // namespace filters
