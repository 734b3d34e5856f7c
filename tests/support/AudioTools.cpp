/*
 * Builds test audio by running sox and ffmpeg through the shell or by calling opencore-amrnb, and
 * turns files back into samples that can be measured. SoxTone and FfmpegEncode return the new
 * file's path, or an empty string on failure, so a failed step shows up as an unusable input to
 * the next one. FfmpegDecode fills a Decoded, whose channels become vectors of doubles for Rms and
 * ToneFrequency. The FixtureFiles constructor chains the makers: source tones first, then their
 * encodings, then damaged copies of those.
 */
#include "support/AudioTools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <opencore-amrnb/interf_enc.h>

namespace testsupport {

// The result is what std::system returns, on Linux a wait status (exit code 1 arrives as 256), so
// callers only compare it with 0.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string SoxTone(const ScratchDir& dir, const std::string& name, int rate, int channels, double seconds, double hz,
                    double amplitude) {
    const std::string path = dir.file(name);
    std::ostringstream cmd;
    cmd << "sox -n -r " << rate << " -c " << channels << " -b 16 " << ShellQuote(path) << " synth " << seconds
        << " sine " << hz << " vol " << amplitude;
    if (Shell(cmd.str()) != 0) return "";
    return path;
}

std::string FfmpegEncode(const ScratchDir& dir, const std::string& input, const std::string& name,
                         const std::string& options) {
    const std::string path = dir.file(name);
    // The options go in unquoted so that the shell splits them into separate arguments; only the
    // paths are quoted.
    if (Shell("ffmpeg -nostdin -v error -y -i " + ShellQuote(input) + " " + options + " " + ShellQuote(path)) != 0)
        return "";
    return path;
}

// Works in two passes, ffprobe for the stream's properties and ffmpeg for its samples. Any early
// return leaves ok false, though some fields may already be filled. The raw file has a fixed name,
// so each call on the same folder overwrites the last one's.
Decoded FfmpegDecode(const ScratchDir& dir, const std::string& path) {
    Decoded d;
    const std::string raw = dir.file("ffmpeg.raw");
    const std::string probe =
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=sample_rate,channels,codec_name:format=format_name -of default=noprint_wrappers=1 " +
        ShellQuote(path) + " 2>/dev/null";
    FILE* pipe = popen(probe.c_str(), "r");
    if (!pipe) return d;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The probe prints one key=value pair per line; splitting at the first '=' keeps any later
        // one in the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "sample_rate")
            d.rate = std::atoi(value.c_str());
        else if (key == "channels")
            d.channels = std::atoi(value.c_str());
        else if (key == "codec_name")
            d.codec = value;
        else if (key == "format_name")
            d.format = value;
    }
    if (pclose(pipe) != 0) return d;
    if (Shell("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le " +
              ShellQuote(raw)) != 0)
        return d;
    const auto bytes = ReadBytes(raw);
    // Two bytes make a sample, so an odd last byte is dropped. The copy takes the s16le bytes as
    // they are, which relies on a little-endian host.
    d.samples.resize(bytes.size() / 2);
    if (!d.samples.empty()) std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * 2);
    d.ok = d.rate > 0 && d.channels > 0;
    return d;
}

std::vector<double> Decoded::Channel(int c, std::size_t skip) const {
    return testsupport::Channel(samples, channels, c, skip);
}

std::vector<double> Channel(const std::vector<std::int16_t>& interleaved, int channels, int c, std::size_t skip) {
    std::vector<double> out;
    const std::size_t frames = channels ? interleaved.size() / static_cast<std::size_t>(channels) : 0;
    // Adding skip to f, rather than subtracting it from frames, avoids unsigned wraparound when
    // skip exceeds the length. With 10 frames and skip 3, frames 3 to 6 are kept.
    for (std::size_t f = skip; f + skip < frames; ++f) out.push_back(interleaved[f * channels + c] / 32768.0);
    return out;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// n rising crossings enclose n - 1 periods. At 8,000 Hz, 11 crossings spread over 200 samples give
// 10 * 8000 / 200 = 400 Hz. Fewer than two crossings give 0.
double ToneFrequency(const std::vector<double>& x, int rate) {
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

std::string OpencoreAmrTone(const ScratchDir& dir, const std::string& name, double seconds, double hz) {
    const std::string path = dir.file(name);
    void* state = Encoder_Interface_init(0);
    if (!state) return "";
    std::vector<std::uint8_t> out = {'#', '!', 'A', 'M', 'R', '\n'};
    // A frame is 160 samples at 8,000 Hz, or 20 ms, hence 50 per second; 2.0 seconds make 100
    // frames. The sine below runs on f * 160 + i, so its phase continues across frames.
    const long frames = std::lround(seconds * 50);
    for (long f = 0; f < frames; ++f) {
        short speech[160];
        for (int i = 0; i < 160; ++i)
            speech[i] = static_cast<short>(std::lround(16000 * std::sin(2 * M_PI * hz * (f * 160 + i) / 8000.0)));
        unsigned char frame[64];
        const int n = Encoder_Interface_Encode(state, MR122, speech, frame, 0);
        if (n > 0) out.insert(out.end(), frame, frame + n);
    }
    Encoder_Interface_exit(state);
    WriteBytes(path, out);
    return path;
}

// Each turn waits up to 10 ms, so a silent graph gives up after about 20 seconds. Events taken
// here, including an end of the graph, are gone for a later WaitForEnd.
bool WaitForProgress(IGraphBuilder* graph, LONG_PTR ms) {
    com::ComPtr<IMediaEvent> events;
    if (FAILED(com::ComPtr<IGraphBuilder>(graph).As(&events))) return false;
    for (int i = 0; i < 2000; ++i) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 10) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == 0x8001 && p1 >= ms) return true;
    }
    return false;
}

FixtureFiles::FixtureFiles() {
    tone = SoxTone(dir, "tone.wav", 44100, 2, 3.0, 1000.0);
    const std::string mono = SoxTone(dir, "mono.wav", 22050, 1, 2.0, 500.0);
    const std::string fast = SoxTone(dir, "fast.wav", 96000, 2, 1.0, 2000.0);
    aac = FfmpegEncode(dir, tone, "tone.aac", "-c:a aac -b:a 128k");
    m4a = FfmpegEncode(dir, tone, "tone.m4a", "-c:a aac -b:a 128k");
    gp3 = FfmpegEncode(dir, mono, "mono.3gp", "-c:a aac -b:a 32k");
    hires = FfmpegEncode(dir, fast, "fast.m4a", "-c:a aac -b:a 192k");
    amr = OpencoreAmrTone(dir, "tone.amr", 2.0, 400.0);
    video = dir.file("video.mp4");
    Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=1:size=64x64:rate=10 -c:v mpeg4 " +
          ShellQuote(video));
    text = dir.file("notes.m4a");
    WriteBytes(text, std::vector<std::uint8_t>(4000, 'x'));
    // An M4A whose index (written at its end) is lost, and an ADTS stream cut inside a frame.
    cutM4a = dir.file("cut.m4a");
    // Resizing truncates in place, so the cut is made on a copy and m4a stays whole. If the
    // encoding failed, m4a is empty and the copy throws out of the constructor.
    std::filesystem::copy_file(m4a, cutM4a);
    std::filesystem::resize_file(cutM4a, std::filesystem::file_size(m4a) / 2);
    cutAac = dir.file("cut.aac");
    std::filesystem::copy_file(aac, cutAac);
    std::filesystem::resize_file(cutAac, std::filesystem::file_size(aac) - 150);
    empty = dir.file("empty.m4a");
    WriteBytes(empty, {});
}

}  // namespace testsupport
