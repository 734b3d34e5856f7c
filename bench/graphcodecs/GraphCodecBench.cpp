// Graph codec benchmark: 10-minute 44.1 kHz stereo sources made by ffmpeg are converted through the facade
// and by the ffmpeg program in the same run, the best of three runs of each:
//   WMA to WAV and Ogg Vorbis to WAV through ConvertToWave, against `ffmpeg -i IN OUT.wav`;
//   FLAC to M4A at 128 kbit/s through ConvertToAAC, against `ffmpeg -i IN -c:a aac -b:a 128k OUT.m4a`.
// Target: at most 1.1 times ffmpeg's time each.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "facade/AudioImport.h"
#include "support/BenchSupport.h"

namespace {

struct Job {
    const char* what;
    const char* source;
    const char* codec;
    DWORD format;
    bool toWave;
    const char* peerArgs;
};

}  // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sonvey-graph-codec-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string();
    const std::string tone = "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=600'";
    const Job jobs[] = {
        {"WMA -> WAV", "in.wma", "wmav2 -b:a 128k", AF_WMA, true, ""},
        {"Ogg -> WAV", "in.ogg", "libvorbis -q:a 4", AF_OGG, true, ""},
        {"FLAC -> M4A 128k", "in.flac", "flac", AF_CONVERT, false, "-c:a aac -b:a 128k"},
    };
    for (const Job& job : jobs) {
        const std::string in = folder + "/" + job.source;
        if (!bench::Shell("ffmpeg -nostdin -v error -y " + tone + " -c:a " + job.codec + " '" + in + "'")) {
            std::fprintf(stderr, "graph_codec_bench: cannot make %s\n", job.source);
            return 1;
        }
        const std::string ours = folder + (job.toWave ? "/ours.wav" : "/ours.m4a");
        const std::string theirs = folder + (job.toWave ? "/ffmpeg.wav" : "/ffmpeg.m4a");
        const double graph = bench::BestSeconds("graph_codec_bench", [&] {
            CAudioImport facade;
            CSoundFileInfo src;
            src.strFilePath = CString(in);
            src.strTempFolder = CString(folder);
            src.dwAudioFormat = job.format;
            if (job.toWave) return facade.ConvertToWave(&src, CString(ours), nullptr, 0, 0, 0) == 1;
            CSoundFileInfo dst;
            dst.strFilePath = CString(ours);
            dst.strTempFolder = CString(folder);
            dst.dwAudioFormat = AF_M4A;
            dst.dwBitRate = 128;
            return facade.ConvertToAAC(&src, &dst, nullptr, 0) == 1;
        });
        const double ffmpeg = bench::BestSeconds("graph_codec_bench", [&] {
            return bench::Shell("ffmpeg -nostdin -v error -y -i '" + in + "' " + job.peerArgs + " '" + theirs + "'");
        });
        const double ratio = graph / ffmpeg;
        std::printf(
            "graph_codec_bench: 10 min 44.1 kHz stereo %s: sonvey %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.1)\n",
            job.what, graph, ffmpeg, ratio);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
