// The entry points of libmad, libvorbisfile, opencore-amrnb and libFLAC that the MP3 decoder, the Ogg filter,
// the AMR encoder output and the FLAC codec's encoder (and the MP3 codec above them) call, defined here under their own
// names (hidden in libsonvey.so) so that their callers call them as declared, while each library is loaded on the first
// call of one of its entry points rather than linked.
//
// Linked, they are loaded and bound by every process that loads libsonvey, whether it ever decodes an MP3 or
// Ogg file or writes an AMR or FLAC one or not; a host that only describes WAV files never does.
//
// When a library or one of its entry points is missing, each entry point does what its callers take for a
// failure of that call: libmad's decode reports an error that is not recoverable (its init calls clear the
// structures, so that the finishing calls have nothing to free), ov_fopen refuses the file, and the AMR
// and FLAC encoders are not made.
#include <dlfcn.h>

#include <cstring>

extern "C" {
#include <FLAC/stream_encoder.h>
#include <mad.h>
#include <opencore-amrnb/interf_enc.h>
#include <vorbis/vorbisfile.h>
}

// X(entries, result, name, parameters, arguments, failure) for every entry point used of one library:
// entries is the accessor of the library's entry points, failure the statement that stands for the call
// when the library is missing.
#define SONVEY_MAD_ENTRIES(X)                                                                               \
    X(Mad, void, mad_stream_init, (mad_stream * stream), (stream), std::memset(stream, 0, sizeof *stream))  \
    X(Mad, void, mad_stream_finish, (mad_stream * stream), (stream), (void)stream)                          \
    X(Mad, void, mad_stream_buffer, (mad_stream * stream, const unsigned char* data, unsigned long length), \
      (stream, data, length), (void)data)                                                                   \
    X(Mad, void, mad_frame_init, (mad_frame * frame), (frame), std::memset(frame, 0, sizeof *frame))        \
    X(Mad, void, mad_frame_finish, (mad_frame * frame), (frame), (void)frame)                               \
    X(Mad, int, mad_frame_decode, (mad_frame * frame, mad_stream * stream), (frame, stream),                \
      return (stream->error = MAD_ERROR_NOMEM, -1))                                                         \
    X(Mad, void, mad_synth_init, (mad_synth * synth), (synth), std::memset(synth, 0, sizeof *synth))        \
    X(Mad, void, mad_synth_frame, (mad_synth * synth, const mad_frame* frame), (synth, frame), (void)frame)
#define SONVEY_VORBISFILE_ENTRIES(X)                                                                                   \
    X(Vorbisfile, int, ov_fopen, (const char* path, OggVorbis_File* file), (path, file), return OV_EFAULT)             \
    X(Vorbisfile, int, ov_clear, (OggVorbis_File * file), (file), return 0)                                            \
    X(Vorbisfile, vorbis_info*, ov_info, (OggVorbis_File * file, int link), (file, link), return nullptr)              \
    X(Vorbisfile, long, ov_read,                                                                                       \
      (OggVorbis_File * file, char* buffer, int length, int bigEndian, int word, int sgned, int* link),                \
      (file, buffer, length, bigEndian, word, sgned, link), return OV_EFAULT)                                          \
    X(Vorbisfile, long, ov_bitrate, (OggVorbis_File * file, int link), (file, link), return OV_EFAULT)                 \
    X(Vorbisfile, long, ov_streams, (OggVorbis_File * file), (file), return 0)                                         \
    X(Vorbisfile, long, ov_seekable, (OggVorbis_File * file), (file), return 0)                                        \
    X(Vorbisfile, ogg_int64_t, ov_raw_total, (OggVorbis_File * file, int link), (file, link), return OV_EFAULT)        \
    X(Vorbisfile, ogg_int64_t, ov_pcm_total, (OggVorbis_File * file, int link), (file, link), return OV_EFAULT)        \
    X(Vorbisfile, double, ov_time_total, (OggVorbis_File * file, int link), (file, link), return OV_EFAULT)            \
    X(Vorbisfile, int, ov_raw_seek, (OggVorbis_File * file, ogg_int64_t position), (file, position), return OV_EFAULT) \
    X(Vorbisfile, int, ov_pcm_seek, (OggVorbis_File * file, ogg_int64_t position), (file, position), return OV_EFAULT)
#define SONVEY_AMRNB_ENTRIES(X)                                                                \
    X(Amrnb, void*, Encoder_Interface_init, (int dtx), (dtx), return nullptr)                  \
    X(Amrnb, void, Encoder_Interface_exit, (void* state), (state), (void)state)                \
    X(Amrnb, int, Encoder_Interface_Encode,                                                    \
      (void* state, enum Mode mode, const short* speech, unsigned char* out, int forceSpeech), \
      (state, mode, speech, out, forceSpeech), return -1)
#define SONVEY_FLAC_ENTRIES(X)                                                                                       \
    X(Flac, FLAC__StreamEncoder*, FLAC__stream_encoder_new, (void), (), return nullptr)                              \
    X(Flac, void, FLAC__stream_encoder_delete, (FLAC__StreamEncoder * encoder), (encoder), (void)encoder)            \
    X(Flac, FLAC__bool, FLAC__stream_encoder_set_channels, (FLAC__StreamEncoder * encoder, uint32_t value),          \
      (encoder, value), return false)                                                                                \
    X(Flac, FLAC__bool, FLAC__stream_encoder_set_bits_per_sample, (FLAC__StreamEncoder * encoder, uint32_t value),   \
      (encoder, value), return false)                                                                                \
    X(Flac, FLAC__bool, FLAC__stream_encoder_set_sample_rate, (FLAC__StreamEncoder * encoder, uint32_t value),       \
      (encoder, value), return false)                                                                                \
    X(Flac, FLAC__bool, FLAC__stream_encoder_set_compression_level, (FLAC__StreamEncoder * encoder, uint32_t value), \
      (encoder, value), return false)                                                                                \
    X(Flac, FLAC__bool, FLAC__stream_encoder_set_total_samples_estimate,                                             \
      (FLAC__StreamEncoder * encoder, FLAC__uint64 value), (encoder, value), return false)                           \
    X(Flac, FLAC__StreamEncoderInitStatus, FLAC__stream_encoder_init_stream,                                         \
      (FLAC__StreamEncoder * encoder, FLAC__StreamEncoderWriteCallback write, FLAC__StreamEncoderSeekCallback seek,  \
       FLAC__StreamEncoderTellCallback tell, FLAC__StreamEncoderMetadataCallback metadata, void* client),            \
      (encoder, write, seek, tell, metadata, client), return FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)         \
    X(Flac, FLAC__bool, FLAC__stream_encoder_process,                                                                \
      (FLAC__StreamEncoder * encoder, const FLAC__int32* const buffer[], uint32_t samples),                          \
      (encoder, buffer, samples), return false)                                                                      \
    X(Flac, FLAC__bool, FLAC__stream_encoder_finish, (FLAC__StreamEncoder * encoder), (encoder), return false)

#define SONVEY_CODEC_STRING(x) #x
#define SONVEY_CODEC_POINTER(entries, result, name, parameters, arguments, failure) decltype(&::name) name = nullptr;
#define SONVEY_CODEC_FIND(entries, result, name, parameters, arguments, failure)                     \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, SONVEY_CODEC_STRING(name))); \
    complete = complete && found.name != nullptr;

// Declares Entries, the entry points of one library, and entries(), which opens the library (for the life of
// the process, as a linked one would stay loaded) on its first call and gives all of its entry points or
// none.
#define SONVEY_CODEC_LIBRARY(Entries, entries, list, soname)    \
    namespace {                                                 \
    struct Entries {                                            \
        list(SONVEY_CODEC_POINTER)                              \
    };                                                          \
    Entries Find##Entries() {                                   \
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); \
        if (!handle) return {};                                 \
        Entries found;                                          \
        bool complete = true;                                   \
        list(SONVEY_CODEC_FIND);                                \
        return complete ? found : Entries{};                    \
    }                                                           \
    const Entries& entries() {                                  \
        static const Entries loaded = Find##Entries();          \
        return loaded;                                          \
    }                                                           \
    }

// The sonames of the versions the headers describe.
SONVEY_CODEC_LIBRARY(MadEntries, Mad, SONVEY_MAD_ENTRIES, "libmad.so.0")
SONVEY_CODEC_LIBRARY(VorbisfileEntries, Vorbisfile, SONVEY_VORBISFILE_ENTRIES, "libvorbisfile.so.3")
SONVEY_CODEC_LIBRARY(AmrnbEntries, Amrnb, SONVEY_AMRNB_ENTRIES, "libopencore-amrnb.so.0")
SONVEY_CODEC_LIBRARY(FlacEntries, Flac, SONVEY_FLAC_ENTRIES, "libFLAC.so.12")

extern "C" {
#define SONVEY_CODEC_FORWARD(entries, result, name, parameters, arguments, failure) \
    result name parameters {                                                        \
        if (const auto entry = entries().name) return entry arguments;              \
        failure;                                                                    \
    }
SONVEY_MAD_ENTRIES(SONVEY_CODEC_FORWARD)
SONVEY_VORBISFILE_ENTRIES(SONVEY_CODEC_FORWARD)
SONVEY_AMRNB_ENTRIES(SONVEY_CODEC_FORWARD)
SONVEY_FLAC_ENTRIES(SONVEY_CODEC_FORWARD)
#undef SONVEY_CODEC_FORWARD
}
