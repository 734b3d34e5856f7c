// MP3 benchmarks, each against a peer measured in the same run on the same file:
//   decode: a 10-minute 44.1 kHz stereo 128 kbit/s MP3 into tracks (OpenFile + GetPCMData), against a
//           minimal libmad decode loop (output discarded) and against `ffmpeg -i IN -f wav -y /dev/null`;
//   encode: the same audio saved as 128 kbit/s MP3 from the tracks (SaveFile), against `lame -b 128`;
//   memory: peak resident size of the decode for a 1-minute and a 10-minute file, each in a fresh process.
// Prints the times and the ratios; the best of three runs of each is taken.
#include <mad.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

#include "support/BenchSupport.h"

namespace {

constexpr int kRate = 44100;

// Music-like test audio: a few drifting partials and a little noise, different in each channel.
void WriteWave(const std::string& path, int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * kRate;
    std::ofstream out(path, std::ios::binary);
    bench::WriteWaveHeader(out, kRate, 2, frames);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<char> block;
    double phase[4] = {};
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double base = 220.0 * std::pow(2.0, std::floor(std::fmod(t * 2.0, 12.0)) / 12.0);
        double s[2] = {};
        for (int k = 0; k < 4; ++k) {
            phase[k] += 2 * M_PI * base * (k + 1) * (1.0 + 0.002 * std::sin(t * 5.0)) / kRate;
            const double a = 0.25 / (k + 1);
            s[0] += a * std::sin(phase[k]);
            s[1] += a * std::sin(phase[k] + k * 0.7);
        }
        for (double v : s) {
            const auto x = static_cast<std::int16_t>(std::lround(std::clamp(v + noise(random), -1.0, 1.0) * 32000.0));
            block.push_back(static_cast<char>(x & 0xFF));
            block.push_back(static_cast<char>((x >> 8) & 0xFF));
        }
        if (block.size() >= 1 << 16) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The peer: libmad's synchronous decoder fed the whole file in 64 KiB blocks, samples rounded and dropped.
struct MinimalDecode {
    std::FILE* file = nullptr;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(65536 + MAD_BUFFER_GUARD);
    bool done = false;
    unsigned long long sink = 0;

    static mad_flow Input(void* data, mad_stream* stream) {
        auto* self = static_cast<MinimalDecode*>(data);
        if (self->done) return MAD_FLOW_STOP;
        std::size_t keep = 0;
        if (stream->next_frame) {
            keep = static_cast<std::size_t>(stream->bufend - stream->next_frame);
            std::memmove(self->buffer.data(), stream->next_frame, keep);
        }
        std::size_t got = std::fread(self->buffer.data() + keep, 1, 65536 - keep, self->file);
        if (got == 0) {
            std::memset(self->buffer.data() + keep, 0, MAD_BUFFER_GUARD);
            got = MAD_BUFFER_GUARD;
            self->done = true;
        }
        mad_stream_buffer(stream, self->buffer.data(), keep + got);
        return MAD_FLOW_CONTINUE;
    }
    // The output is discarded; one sample per frame is kept so that nothing is optimised away.
    static mad_flow Output(void* data, const mad_header*, mad_pcm* pcm) {
        auto* self = static_cast<MinimalDecode*>(data);
        self->sink += static_cast<std::uint32_t>(pcm->samples[0][0]) + pcm->length;
        return MAD_FLOW_CONTINUE;
    }
    static mad_flow Error(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

    bool Run(const std::string& path) {
        file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        done = false;
        mad_decoder decoder;
        mad_decoder_init(&decoder, this, Input, nullptr, nullptr, Output, Error, nullptr);
        mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
        mad_decoder_finish(&decoder);
        std::fclose(file);
        return sink != 0;
    }
};

// Decodes path into tracks in folder; the tracks' files are removed afterwards.
bool DecodeIntoTracks(const std::string& path, const std::string& folder, CSoundFileInfo& info) {
    CAudioImport facade;
    info.strFilePath = path;
    info.strTempFolder = folder;
    return facade.OpenFile(path, &info) == 1 && facade.GetPCMData(&info, nullptr) == 1;
}

void RemoveTrackFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("wav", 0) == 0) std::filesystem::remove(entry.path());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode-only") {
        CSoundFileInfo info;
        const bool ok = DecodeIntoTracks(argv[2], argv[3], info);
        delete info.pTrackList;
        return ok ? 0 : 1;
    }

    char pattern[] = "/tmp/sonvey-mp3-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string wav = dir + "/ten.wav", mp3 = dir + "/ten.mp3", shortWav = dir + "/one.wav",
                      shortMp3 = dir + "/one.mp3", peerOut = dir + "/peer.mp3", ourOut = dir + "/ours.mp3";
    const std::string tracks = dir + "/tracks";
    std::filesystem::create_directory(tracks);

    std::printf("making a 10-minute 44.1 kHz stereo test signal and its 128 kbit/s MP3 ...\n");
    WriteWave(wav, 600);
    WriteWave(shortWav, 60);
    if (!bench::Shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'") ||
        !bench::Shell("lame --quiet -b 128 '" + shortWav + "' '" + shortMp3 + "'")) {
        std::fprintf(stderr, "mp3_bench: the lame program is needed (scripts/setup.sh installs it)\n");
        return 1;
    }

    // Decoding.
    MinimalDecode peer;
    const double peerDecode = bench::BestSeconds("mp3_bench", [&] { return peer.Run(mp3); });
    const double ffmpegDecode = bench::BestSeconds("mp3_bench", [&] { return bench::Shell("ffmpeg -nostdin -v error -i '" + mp3 + "' -f wav -y /dev/null"); });
    CSoundFileInfo decoded;
    const double ourDecode = bench::BestSeconds("mp3_bench", [&] {
        RemoveTrackFiles(tracks);
        delete decoded.pTrackList;
        decoded.pTrackList = nullptr;
        return DecodeIntoTracks(mp3, tracks, decoded);
    });
    std::printf("decode 10 min MP3 into tracks: %.3f s; minimal libmad loop %.3f s (ratio %.3f, target <= 1.15); "
                "ffmpeg %.3f s (ratio %.3f)\n",
                ourDecode, peerDecode, ourDecode / peerDecode, ffmpegDecode, ourDecode / ffmpegDecode);

    // Encoding from the decoded tracks.
    const double peerEncode = bench::BestSeconds("mp3_bench", [&] { return bench::Shell("lame --quiet -b 128 '" + wav + "' '" + peerOut + "'"); });
    const double ourEncode = bench::BestSeconds("mp3_bench", [&] {
        CAudioImport facade;
        CSoundFileInfo target;
        target.dwAudioFormat = AF_MP3;
        target.strFilePath = ourOut;
        target.wChannels = 2;
        target.wSampleRate = kRate;
        target.dwBitRate = 128;
        target.dwFrames = decoded.dwFrames;
        target.pTrackList = decoded.pTrackList;
        return facade.SaveFile(&decoded, &target, nullptr) == 1;
    });
    std::printf("encode 10 min from tracks at 128 kbit/s: %.3f s; lame -b 128 on the WAV file %.3f s "
                "(ratio %.3f, target <= 1.1)\n",
                ourEncode, peerEncode, ourEncode / peerEncode);
    delete decoded.pTrackList;
    decoded.pTrackList = nullptr;
    RemoveTrackFiles(tracks);

    // Peak memory of the decode against the file's length.
    const long shortPeak = bench::PeakKilobytesOfSelf({"--decode-only", shortMp3, tracks});
    RemoveTrackFiles(tracks);
    const long longPeak = bench::PeakKilobytesOfSelf({"--decode-only", mp3, tracks});
    std::printf("peak resident size of the decode: 1 min %ld KiB, 10 min %ld KiB (ratio %.3f, independent of "
                "length when near 1)\n",
                shortPeak, longPeak, shortPeak > 0 ? static_cast<double>(longPeak) / shortPeak : 0.0);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
