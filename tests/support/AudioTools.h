// Helpers of the filter and graph codec tests: fixtures made by the sox and ffmpeg programs and the
// opencore-amrnb library, decoding a file back with the ffmpeg program (an independent reader) for its format
// and samples, and measures of a decoded tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace testsupport {

// Runs a shell command quietly; its exit status.
int Shell(const std::string& command);

// A 16-bit WAV file of a sine tone made by sox (amplitude as a fraction of full scale).
std::string SoxTone(const ScratchDir& dir, const std::string& name, int rate, int channels, double seconds, double hz,
                    double amplitude = 0.5);
// Encodes `input` into dir/name with the ffmpeg program and the given output options; the output's path.
std::string FfmpegEncode(const ScratchDir& dir, const std::string& input, const std::string& name,
                         const std::string& options);

// A file as the ffmpeg program decodes it: its first audio stream as interleaved 16-bit samples.
struct Decoded {
    bool ok = false;
    int rate = 0, channels = 0;
    std::string codec, format;
    std::vector<std::int16_t> samples;
    std::size_t Frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    // Channel c as values in [-1, 1], without `skip` frames at each end.
    std::vector<double> Channel(int c, std::size_t skip = 0) const;
};
Decoded FfmpegDecode(const ScratchDir& dir, const std::string& path);

// Channel c of interleaved 16-bit samples as values in [-1, 1], without `skip` frames at each end.
std::vector<double> Channel(const std::vector<std::int16_t>& interleaved, int channels, int c, std::size_t skip = 0);

double Rms(const std::vector<double>& x);
// The frequency of a clean tone from its rising zero crossings.
double ToneFrequency(const std::vector<double>& x, int rate);

// The files the filter tests read, made in the test's scratch folder: tones as AAC (ADTS), M4A, 3GP (mono,
// 22,050 Hz), M4A at 96 kHz and AMR, and files with no audio or damaged ones.
struct FixtureFiles {
    ScratchDir dir;
    std::string tone;      // 44,100 Hz stereo, 3 s, 1 kHz
    std::string aac, m4a;  // of tone, 128 kbit/s
    std::string gp3;       // 22,050 Hz mono, 2 s, 500 Hz
    std::string hires;     // 96,000 Hz stereo, 1 s, 2 kHz
    std::string amr;       // 2 s, 400 Hz
    std::string video;     // an MP4 file with only a video stream
    std::string text;      // text named .m4a
    std::string cutM4a;    // the first half of m4a: its index is lost
    std::string cutAac;    // aac cut inside its last frame
    std::string empty;     // zero bytes, named .m4a
    FixtureFiles();
};

// Takes the events of a running graph (bounded in time) until the encoder reports `ms` of audio written;
// whether it did.
bool WaitForProgress(IGraphBuilder* graph, LONG_PTR ms);

// Writes an AMR narrow-band file ("#!AMR\n" and 12.2 kbit/s frames) of a tone straight through the
// opencore-amrnb library: neither sox nor ffmpeg writes AMR here.
std::string OpencoreAmrTone(const ScratchDir& dir, const std::string& name, double seconds, double hz);

}  // namespace testsupport
