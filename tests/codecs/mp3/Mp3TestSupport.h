// Helpers of the MP3 tests: an independent decode of MP3 bytes with libmad's low-level calls, tone analysis,
// and running the command-line tools (lame, ffmpeg) that make inputs and check outputs.
#pragma once

#include <dlfcn.h>
#include <mad.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/AudioTools.h"

namespace mp3test {

struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
    std::size_t Frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

inline std::int16_t Scale(mad_fixed_t s) {
    if (s >= MAD_F_ONE) return 32767;
    if (s <= -MAD_F_ONE) return -32768;
    return static_cast<std::int16_t>(s >> (MAD_F_FRACBITS - 15));
}

// Decodes a whole MP3 byte string frame by frame (guard bytes appended so the last frame decodes too). A
// first frame that is an Info or Xing frame is not audio and is skipped, as players do; nothing is trimmed.
inline Decoded DecodeMp3(std::vector<std::uint8_t> bytes) {
    Decoded out;
    if (bytes.size() > 64 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) {
        const std::string head(bytes.begin(), bytes.begin() + 64);
        if (head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos) {
            mad_header header;
            mad_stream probe;
            mad_stream_init(&probe);
            mad_header_init(&header);
            bytes.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
            mad_stream_buffer(&probe, bytes.data(), bytes.size());
            if (mad_header_decode(&header, &probe) == 0)
                bytes.erase(bytes.begin(), bytes.begin() + (probe.next_frame - bytes.data()));
            mad_stream_finish(&probe);
            bytes.resize(bytes.size() - MAD_BUFFER_GUARD);
        }
    }
    bytes.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, bytes.data(), bytes.size());
    while (true) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        if (out.rate == 0) {
            out.rate = static_cast<int>(synth.pcm.samplerate);
            out.channels = synth.pcm.channels;
        }
        for (unsigned i = 0; i < synth.pcm.length; ++i)
            for (int c = 0; c < out.channels; ++c)
                out.samples.push_back(Scale(synth.pcm.samples[c < synth.pcm.channels ? c : 0][i]));
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return out;
}

// Channels and tone measures come from the shared test support.
using testsupport::Channel;
using testsupport::Rms;
using testsupport::ToneFrequency;

// The codec loads its encoder library by bare name, found beside libsonvey.so or on the loader's path. The
// tests link the library's code statically into a program in another folder, and under the sanitizers the
// program's run path is not searched for such names; loading the libraries of the build by their full path
// first makes the later loads by name find them already there.
inline bool PreloadBuildLibraries() {
#ifdef SONVEY_TEST_LIBDIR
    for (const char* name : {"liblame_enc.so", "libfake_enc.so", "libfake_enc_partial.so"})
        dlopen((std::string(SONVEY_TEST_LIBDIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    return true;
}
inline const bool kBuildLibrariesLoaded = PreloadBuildLibraries();

inline int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The first channel of a file as ffmpeg decodes it (gapless where the file's Info frame says how), as
// 16-bit samples; empty when ffmpeg fails.
inline std::vector<std::int16_t> FfmpegChannel(const std::string& path, int channels) {
    std::vector<std::int16_t> out;
    const std::string command =
        "ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le -";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::vector<std::int16_t> frame(static_cast<std::size_t>(channels));
    while (std::fread(frame.data(), 2, frame.size(), pipe) == frame.size()) out.push_back(frame[0]);
    pclose(pipe);
    return out;
}

}  // namespace mp3test
