// The entry points of libavformat and libavcodec that the graph filters call, through Av().
//
// The two libraries pull in about a hundred more (every codec FFmpeg was built with) and take about 25 ms to
// load, against 3 ms for everything else the library links. Linked directly, they would make every process
// that loads libsonvey pay that as it starts, whether it ever reads an AAC or WMA file or not. They are
// loaded on the first call of Load instead, by the names of the versions whose headers the filters were
// built with. libavutil and libswresample are loaded on the first call of one of their entry points, which
// the filters call by their own names (Libav.cpp).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// X(library, function) for every entry point used: library is codec or format.
#define SONVEY_LIBAV_ENTRIES(X)               \
    X(codec, av_packet_alloc)                 \
    X(codec, av_packet_free)                  \
    X(codec, av_packet_unref)                 \
    X(codec, av_packet_move_ref)              \
    X(codec, av_packet_rescale_ts)            \
    X(codec, avcodec_alloc_context3)          \
    X(codec, avcodec_free_context)            \
    X(codec, avcodec_find_decoder)            \
    X(codec, avcodec_find_encoder)            \
    X(codec, avcodec_open2)                   \
    X(codec, avcodec_parameters_to_context)   \
    X(codec, avcodec_parameters_from_context) \
    X(codec, avcodec_send_packet)             \
    X(codec, avcodec_receive_frame)           \
    X(codec, avcodec_send_frame)              \
    X(codec, avcodec_receive_packet)          \
    X(format, av_find_input_format)           \
    X(format, av_read_frame)                  \
    X(format, av_write_frame)                 \
    X(format, av_write_trailer)               \
    X(format, avformat_alloc_context)         \
    X(format, avformat_alloc_output_context2) \
    X(format, avformat_free_context)          \
    X(format, avformat_open_input)            \
    X(format, avformat_close_input)           \
    X(format, avformat_find_stream_info)      \
    X(format, avformat_new_stream)            \
    X(format, avformat_write_header)          \
    X(format, avio_alloc_context)             \
    X(format, avio_context_free)              \
    X(format, avio_feof)                      \
    X(format, avio_flush)

namespace libav {

struct Entries {
#define SONVEY_LIBAV_POINTER(library, name) decltype(&::name) name = nullptr;
    SONVEY_LIBAV_ENTRIES(SONVEY_LIBAV_POINTER)
#undef SONVEY_LIBAV_POINTER
};

// Loads the two libraries and finds every entry point, once per process (later calls return the first
// answer at once); false when a library or an entry point is missing, and then the filters that need them
// refuse their work.
bool Load();

// The entry points. Only for code that runs after Load returned true: a filter checks Load before it makes
// the first object of the libraries, and everything that works on such objects comes after.
const Entries& Av();

}  // namespace libav
