// Decodes an MPEG audio stream with libmad on several threads at once. The stream is cut into stretches of
// about 256 KB at frame boundaries (smaller near the end); each stretch is decoded on its own, starting a
// few frames early so that the bit reservoir, the overlap of the layer III transform and the synthesis
// filter bank hold what a decode from the start would hold when the stretch's first frame comes, and the
// frames before the seam are decoded and discarded. The stretches are delivered in order, so the result
// is the one a single sequential decode gives, sample for sample.
#pragma once

#include <mad.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/CString.h"

class Mp3StreamDecoder {
public:
    // Bytes of input per stretch, and the least a caller may ask for. Stretches this small cost little
    // lead-in (a few frames each) and keep the decoded samples of those in flight (about 3 MB each) in the
    // processor's shared cache until they are written.
    static constexpr std::uint64_t kStretch = 256 * 1024;
    static constexpr std::uint64_t kMinStretch = 16 * 1024;

    struct Options {
        CString path;
        std::uint64_t audioStart = 0;  // offset of the first frame to decode
        std::uint64_t fileSize = 0;
        int freeBytes = 0;             // a free-format stream's unpadded frame length (0: the headers give the lengths)
        unsigned outChannels = 2;      // layout of the samples delivered (1 or 2)
        std::uint64_t skipFrames = 0;  // frames dropped at the start of the decoded output
        std::uint64_t keepFrames = 0;  // frames delivered after those (0: all)
        unsigned threads = 0;          // 0: one per processor this process may run on
        std::uint64_t stretchBytes = kStretch;  // input per stretch (at least kMinStretch)
    };

    enum class Result { kDone, kStopped, kFailed };

    // Receives decoded samples in order, interleaved 16-bit in the output layout; false ends the run.
    using Sink = std::function<bool(const std::int16_t* samples, std::size_t frames)>;
    // Told the input offset up to which the stream has been delivered, before each stretch.
    using Progress = std::function<void(std::uint64_t position)>;

    explicit Mp3StreamDecoder(Options options);

    // Decodes the whole stream (or until the sink says no, or `stop` is set). kFailed when the input
    // cannot be read.
    Result Run(const Sink& sink, const Progress& progress, const std::atomic<std::uint8_t>& stop);

    // One libmad frame as 16-bit samples in the layout of `channels` output channels (a second stream
    // channel is mixed in for one output channel, a single one duplicated for two); returns the samples.
    static std::size_t ConvertFrame(const mad_pcm& pcm, unsigned channels, std::int16_t* out);

    // The bit rate (bit/s) to give libmad (mad_stream::freerate) for a free-format stream whose frames of
    // this header's kind are `freeBytes` long without padding: the least rate from which the frame length,
    // rounded down as libmad rounds it, comes out at `freeBytes`. Given the rate, libmad does not measure it
    // from the first frames it meets, where a sync pattern inside a frame's data can mislead it and frames
    // are lost.
    static unsigned long FreeFormatRate(int sampleRate, int samplesPerFrame, int freeBytes);

private:
    struct Stretch {
        // The stretch's samples are the first `count`; the rest is room, kept so that a reused buffer is not
        // cleared for every stretch.
        std::vector<std::int16_t> samples;
        std::size_t count = 0;
        bool failed = false;
    };

    // Lays out the stretches for `threads` workers: stretches of the full size, then, near the end, smaller
    // and smaller ones, so that the workers finish close together instead of one decoding the last
    // stretch alone.
    void PlanStretches(unsigned threads);
    std::uint64_t Nominal(std::uint64_t index) const { return m_starts[index]; }
    std::uint64_t StretchCount() const { return m_starts.size(); }
    // Decodes stretch `index` through the file handle `file` (opened by the calling thread). `input` is the
    // calling thread's input buffer and `samples` a buffer to fill (both reused, so that their pages are
    // not faulted in afresh for every stretch).
    Stretch DecodeStretch(void* file, std::uint64_t index, const std::atomic<bool>& cancel,
                          std::vector<std::uint8_t>& input, std::vector<std::int16_t> samples) const;

    Options m_options;
    std::vector<std::uint64_t> m_starts;  // input offset at which each stretch nominally starts
};
