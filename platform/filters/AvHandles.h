// Owning handles for the libavformat, libavcodec and libswresample objects the filters use (the first two
// reached through libav::Av(), see Libav.h).
#pragma once

#include <memory>

#include "platform/win32/WinTypes.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "platform/libav/Libav.h"

namespace filters {

struct AvCodecContextDeleter {
    void operator()(AVCodecContext* p) const { libav::Av().avcodec_free_context(&p); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* p) const { libav::Av().av_packet_free(&p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct AvAudioFifoDeleter {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
// An AVIOContext made with avio_alloc_context: its buffer is freed with it.
struct AvIoContextDeleter {
    void operator()(AVIOContext* p) const {
        if (p) av_freep(&p->buffer);
        libav::Av().avio_context_free(&p);
    }
};
struct AvInputFormatContextDeleter {
    void operator()(AVFormatContext* p) const { libav::Av().avformat_close_input(&p); }
};
struct AvOutputFormatContextDeleter {
    void operator()(AVFormatContext* p) const { libav::Av().avformat_free_context(p); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AvAudioFifoPtr = std::unique_ptr<AVAudioFifo, AvAudioFifoDeleter>;
using AvIoContextPtr = std::unique_ptr<AVIOContext, AvIoContextDeleter>;
using AvInputFormatContextPtr = std::unique_ptr<AVFormatContext, AvInputFormatContextDeleter>;
using AvOutputFormatContextPtr = std::unique_ptr<AVFormatContext, AvOutputFormatContextDeleter>;

// Keeps libav's messages about damaged input off the host's standard error (once per process).
void QuietLibavLog();

// A channel layout of `channels` channels in the usual order for that count (unordered past eight).
AVChannelLayout DefaultChannelLayout(int channels);

// The sample format of a PCM or float wave format (AV_SAMPLE_FMT_NONE when it has none).
AVSampleFormat SampleFormatOf(WORD formatTag, WORD bitsPerSample);

}  // namespace filters
