// The entry points of libopus and libogg that the Opus codec calls, loaded on the first call of
// OpusLibrary() rather than linked, so that a process that never reads or writes an Opus file does not load
// them through the library.
#pragma once

#include <ogg/ogg.h>
#include <opus/opus_multistream.h>

namespace opuslib {

// X(name) for every entry point used.
#define SONVEY_OPUS_ENTRIES(X)                  \
    X(opus_multistream_surround_encoder_create) \
    X(opus_multistream_encode_float)            \
    X(opus_multistream_encoder_ctl)             \
    X(opus_multistream_encoder_destroy)         \
    X(opus_multistream_decoder_create)          \
    X(opus_multistream_decode)                  \
    X(opus_multistream_decoder_ctl)             \
    X(opus_multistream_decoder_destroy)         \
    X(opus_packet_get_nb_samples)               \
    X(opus_get_version_string)
#define SONVEY_OGG_ENTRIES(X) \
    X(ogg_stream_init)        \
    X(ogg_stream_clear)       \
    X(ogg_stream_packetin)    \
    X(ogg_stream_pageout)     \
    X(ogg_stream_flush)       \
    X(ogg_stream_pagein)      \
    X(ogg_stream_packetout)   \
    X(ogg_sync_init)          \
    X(ogg_sync_clear)         \
    X(ogg_sync_buffer)        \
    X(ogg_sync_wrote)         \
    X(ogg_sync_pageout)       \
    X(ogg_sync_pageseek)      \
    X(ogg_sync_reset)         \
    X(ogg_page_serialno)      \
    X(ogg_page_granulepos)    \
    X(ogg_page_pageno)        \
    X(ogg_page_bos)           \
    X(ogg_page_eos)

#define SONVEY_OPUS_POINTER(name) decltype(&::name) name = nullptr;
struct Entries {
    SONVEY_OPUS_ENTRIES(SONVEY_OPUS_POINTER)
    SONVEY_OGG_ENTRIES(SONVEY_OPUS_POINTER)
};
#undef SONVEY_OPUS_POINTER

// Both libraries' entry points, all of them; null when either library or one of its entry points is
// missing. Loaded once for the life of the process, as linked libraries would stay.
const Entries* OpusLibrary();

}  // namespace opuslib
