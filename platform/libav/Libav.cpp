#include "platform/libav/Libav.h"

#include <dlfcn.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
}

#include <cerrno>
#include <cstdint>
#include <type_traits>

namespace {

#define SONVEY_STRING(x) #x
#define SONVEY_EXPANDED_STRING(x) SONVEY_STRING(x)
// The sonames of the versions the headers describe.
constexpr const char* kCodecLibrary = "libavcodec.so." SONVEY_EXPANDED_STRING(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kFormatLibrary = "libavformat.so." SONVEY_EXPANDED_STRING(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kUtilLibrary = "libavutil.so." SONVEY_EXPANDED_STRING(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kResampleLibrary = "libswresample.so." SONVEY_EXPANDED_STRING(LIBSWRESAMPLE_VERSION_MAJOR);
#undef SONVEY_EXPANDED_STRING

// Opens the two libraries, the first before the second, for the life of the process, as linked ones would
// stay loaded; false when one is missing.
bool OpenBoth(const char* firstName, void*& first, const char* secondName, void*& second) {
    first = ::dlopen(firstName, RTLD_NOW | RTLD_LOCAL);
    second = first ? ::dlopen(secondName, RTLD_NOW | RTLD_LOCAL) : nullptr;
    return second != nullptr;
}

}  // namespace

namespace libav {

namespace {

Entries g_entries;

bool LoadAll() {
    void* codec = nullptr;
    void* format = nullptr;
    if (!OpenBoth(kCodecLibrary, codec, kFormatLibrary, format)) return false;
    Entries found;
    bool complete = true;
#define SONVEY_LIBAV_FIND(library, name)                                                        \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, SONVEY_STRING(name))); \
    complete = complete && found.name != nullptr;
    SONVEY_LIBAV_ENTRIES(SONVEY_LIBAV_FIND)
#undef SONVEY_LIBAV_FIND
    if (complete) g_entries = found;
    return complete;
}

}  // namespace

bool Load() {
    static const bool loaded = LoadAll();
    return loaded;
}

const Entries& Av() { return g_entries; }

}  // namespace libav

// The entry points of libavutil and libswresample that the filters call, defined here under their own names
// (hidden in libsonvey.so) so that the filters call them as declared, while the two libraries are loaded on
// the first call of any of them rather than linked.
//
// Linked, they and the libraries behind them (the hardware video contexts of libavutil: VA-API, VDPAU, X11,
// DRM, OpenCL; soxr and OpenMP of libswresample) cost every process that loads libsonvey about 1.5 ms as it
// starts, about half of its start, whether it ever converts a sample or not. A process that describes an MP3
// or WAV file never does.
//
// When a library or an entry point is missing, every entry point fails as its callers expect a failure: a
// null pointer, a negative error code, nothing done. The filters' first call is always one that allocates,
// so they refuse their work there.
// X(library, result, name, parameters, arguments) for every entry point used: library is util or resample.
#define SONVEY_UTILITY_ENTRIES(X)                                                                             \
    X(util, AVAudioFifo*, av_audio_fifo_alloc, (enum AVSampleFormat format, int channels, int samples),       \
      (format, channels, samples))                                                                            \
    X(util, void, av_audio_fifo_free, (AVAudioFifo * fifo), (fifo))                                           \
    X(util, int, av_audio_fifo_read, (AVAudioFifo * fifo, void** data, int samples), (fifo, data, samples))   \
    X(util, int, av_audio_fifo_size, (AVAudioFifo * fifo), (fifo))                                            \
    X(util, int, av_audio_fifo_write, (AVAudioFifo * fifo, void** data, int samples), (fifo, data, samples))  \
    X(util, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b), (a, b))     \
    X(util, int, av_channel_layout_copy, (AVChannelLayout * to, const AVChannelLayout* from), (to, from))     \
    X(util, void, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels))    \
    X(util, void, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))                             \
    X(util, void, av_dict_free, (AVDictionary * *dictionary), (dictionary))                                   \
    X(util, int, av_dict_set, (AVDictionary * *dictionary, const char* key, const char* value, int flags),    \
      (dictionary, key, value, flags))                                                                        \
    X(util, AVFrame*, av_frame_alloc, (void), ())                                                             \
    X(util, void, av_frame_free, (AVFrame * *frame), (frame))                                                 \
    X(util, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))                           \
    X(util, void, av_frame_unref, (AVFrame * frame), (frame))                                                 \
    X(util, void, av_free, (void* p), (p))                                                                    \
    X(util, void, av_freep, (void* p), (p))                                                                   \
    X(util, int, av_get_bytes_per_sample, (enum AVSampleFormat format), (format))                             \
    X(util, void, av_log_set_level, (int level), (level))                                                     \
    X(util, void*, av_malloc, (size_t size), (size))                                                          \
    X(util, void*, av_mallocz, (size_t size), (size))                                                         \
    X(util, int64_t, av_rescale_q, (int64_t a, AVRational from, AVRational to), (a, from, to))                \
    X(util, int, av_sample_fmt_is_planar, (enum AVSampleFormat format), (format))                             \
    X(util, int, av_samples_get_buffer_size,                                                                  \
      (int* lineSize, int channels, int samples, enum AVSampleFormat format, int align),                      \
      (lineSize, channels, samples, format, align))                                                           \
    X(resample, int, swr_alloc_set_opts2,                                                                     \
      (SwrContext * *context, AVChannelLayout * outLayout, enum AVSampleFormat outFormat, int outRate,        \
       AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext), \
      (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))            \
    X(resample, int, swr_convert,                                                                             \
      (SwrContext * context, uint8_t * *out, int outCount, const uint8_t** in, int inCount),                  \
      (context, out, outCount, in, inCount))                                                                  \
    X(resample, void, swr_free, (SwrContext * *context), (context))                                           \
    X(resample, int, swr_get_out_samples, (SwrContext * context, int inSamples), (context, inSamples))        \
    X(resample, int, swr_init, (SwrContext * context), (context))                                             \
    X(resample, int, swr_set_matrix, (SwrContext * context, const double* matrix, int stride),                \
      (context, matrix, stride))

namespace {

struct UtilityEntries {
#define SONVEY_UTILITY_POINTER(library, result, name, parameters, arguments) decltype(&::name) name = nullptr;
    SONVEY_UTILITY_ENTRIES(SONVEY_UTILITY_POINTER)
#undef SONVEY_UTILITY_POINTER
};

// Every entry point, or none when a library or one of them is missing.
UtilityEntries LoadUtilities() {
    void* util = nullptr;
    void* resample = nullptr;
    if (!OpenBoth(kUtilLibrary, util, kResampleLibrary, resample)) return {};
    UtilityEntries found;
    bool complete = true;
#define SONVEY_UTILITY_FIND(library, result, name, parameters, arguments)                       \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, SONVEY_STRING(name))); \
    complete = complete && found.name != nullptr;
    SONVEY_UTILITY_ENTRIES(SONVEY_UTILITY_FIND)
#undef SONVEY_UTILITY_FIND
#undef SONVEY_STRING
    return complete ? found : UtilityEntries{};
}

// Loaded on the first call of any entry point, once per process.
const UtilityEntries& Utilities() {
    static const UtilityEntries entries = LoadUtilities();
    return entries;
}

// What an entry point gives when its library could not be loaded.
template <class Result>
Result Unavailable() {
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else if constexpr (std::is_same_v<Result, int>)
        return AVERROR(ENOSYS);
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

}  // namespace

extern "C" {
#define SONVEY_UTILITY_FORWARD(library, result, name, parameters, arguments) \
    result name parameters {                                                 \
        const auto entry = Utilities().name;                                 \
        if (!entry) return Unavailable<result>();                            \
        return entry arguments;                                              \
    }
SONVEY_UTILITY_ENTRIES(SONVEY_UTILITY_FORWARD)
#undef SONVEY_UTILITY_FORWARD
}
