/*
 * Silences libav's log and translates channel counts and wave formats into libav's own types. The
 * only state kept is the flag that makes the silencing happen once.
 */
#include "platform/filters/AvHandles.h"

#include <mutex>

namespace filters {

void QuietLibavLog() {
    // Threads may call this together: one sets the level, and the others wait until it is set.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVChannelLayout DefaultChannelLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

AVSampleFormat SampleFormatOf(WORD formatTag, WORD bitsPerSample) {
    constexpr WORD kPcm = 1, kFloat = 3;
    if (formatTag == kPcm) {
        switch (bitsPerSample) {
        case 8: return AV_SAMPLE_FMT_U8;
        case 16: return AV_SAMPLE_FMT_S16;
        // Callers must widen 24-bit samples first, as S32 reads four bytes for each.
        case 24:  // unpacked to 32 bits before conversion
        case 32: return AV_SAMPLE_FMT_S32;
        default: return AV_SAMPLE_FMT_NONE;
        }
    }
    if (formatTag == kFloat) {
        if (bitsPerSample == 32) return AV_SAMPLE_FMT_FLT;
        if (bitsPerSample == 64) return AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

}  // namespace filters
