// Graph benchmark: a 10-minute 44.1 kHz stereo 16-bit WAV file is converted to 48 kHz mono 16-bit through
// the WAV codec's conversion graph (file reader, WAV parser, ACM wrapper, encoder), against
// `ffmpeg -i IN -ar 48000 -ac 1 OUT.wav` in the same run. The best of three runs of each is taken.
// Target: at most 1.2 times ffmpeg's time.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "codecs/dshow/GraphToolkit.h"
#include "codecs/wav/ImportWave.h"
#include "platform/com/ComInit.h"
#include "support/BenchSupport.h"

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("sonvey-graph-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.wav").string();
    const std::string ours = (dir / "ours.wav").string();
    const std::string theirs = (dir / "ffmpeg.wav").string();
    if (!bench::Shell(std::string("'") + SONVEY_PROGRAM + "' tone '" + in +
                      "' --seconds 600 --rate 44100 --channels 2")) {
        std::fprintf(stderr, "graph_bench: cannot make the input\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const double graph = bench::BestSeconds("graph_bench", [&] {
        CImportWave owner;
        CSoundFileInfo dst;
        dst.dwAudioFormat = AF_WAV;
        dst.wChannels = 1;
        dst.wSampleRate = 48000;
        dst.wfx.wBitsPerSample = 16;
        dst.dwDuration = 600;
        return CGraphToolkit::ConvertWaveFile(owner.m_bStop, CString(in), &dst, CString(ours), nullptr) == S_OK;
    });
    const double ffmpeg = bench::BestSeconds("graph_bench", [&] {
        return bench::Shell("ffmpeg -nostdin -v error -y -i '" + in + "' -ar 48000 -ac 1 '" + theirs + "'");
    });
    CoUninitialize();
    std::printf(
        "graph_bench: 10 min 44.1 kHz stereo -> 48 kHz mono: graph %.3f s, ffmpeg %.3f s, ratio %.3f "
        "(target <= 1.2)\n",
        graph, ffmpeg, graph / ffmpeg);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
