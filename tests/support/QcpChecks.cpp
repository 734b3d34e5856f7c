/*
 * Runs ffprobe and ffmpeg on one file and gathers its packet sizes, codec, duration, decoder
 * messages and decoded samples into a single reading. The ffprobe answers come back line by line
 * through a pipe, while ffmpeg leaves its samples and its messages in two scratch files that are
 * read once it has succeeded. The flag ok is set last, so a reading without it may still hold
 * packets and a codec but has no samples.
 */
#include "support/QcpChecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/AudioTools.h"
#include "support/MediaTools.h"

namespace testsupport {

namespace {

// A command that cannot be started gives no lines, just like one that prints nothing, and its exit
// status is dropped.
std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    ::pclose(pipe);
    return lines;
}

// Matching on part of the line lets whatever prefix ffmpeg puts before the message vary.
bool Expected(const std::string& line) {
    return line.find("Bitrate byte missing, guessing bitrate from packet size") != std::string::npos ||
           line.find("Estimating duration from bitrate") != std::string::npos;
}

}  // namespace

int QcpReading::Erasures() const {
    int n = 0;
    // Each comparison adds 0 or 1, so a line counts once however often it holds the text.
    for (const std::string& line : complaints) n += line.find("IFQ") != std::string::npos;
    return n;
}

QcpReading ReadQcp(const ScratchDir& dir, const std::string& path) {
    QcpReading r;
    const std::string quoted = ShellQuote(path);
    for (const std::string& line :
         Lines("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " + quoted)) {
        if (line.empty()) continue;
        // With csv=p=0 the line is the bare size, so "34" raises the count under key 34.
        ++r.packetsBySize[std::atoi(line.c_str())];
        ++r.packets;
    }
    for (const std::string& line : Lines("ffprobe -v error -show_entries stream=codec_name:format=duration -of "
                                         "default=noprint_wrappers=1 " +
                                         quoted)) {
        // The offsets 11 and 9 are the lengths of the two keys with their equals signs.
        if (line.rfind("codec_name=", 0) == 0) r.codec = line.substr(11);
        if (line.rfind("duration=", 0) == 0) r.durationSeconds = std::atof(line.c_str() + 9);
    }
    const std::string raw = dir.file("qcp-decoded.raw");
    const std::string log = dir.file("qcp-decoded.log");
    // The repeat flag makes ffmpeg print each repeated message in full instead of folding them
    // into one summary line, which Erasures needs for its count.
    if (Shell("ffmpeg -nostdin -hide_banner -v repeat+warning -y -i " + quoted + " -f s16le -acodec pcm_s16le " +
              ShellQuote(raw) + " 2>" + ShellQuote(log)) != 0)
        return r;
    std::ifstream logFile(log);
    for (std::string line; std::getline(logFile, line);)
        if (!Expected(line)) r.complaints.push_back(line);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.samples.resize(bytes.size() / 2);
    // Going through unsigned char stops a low byte of 0x80 or more from spreading its sign over
    // the high one: 0x80 then 0xFF gives 0xFF80, which is -128.
    for (std::size_t i = 0; i < r.samples.size(); ++i)
        r.samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    r.ok = true;
    return r;
}

double LevelDb(const std::vector<std::int16_t>& samples) {
    double sum = 0.0;
    for (const std::int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
    // No samples and all-zero samples both leave the sum at 0, so this test avoids the division by
    // zero as well as the logarithm of zero. A steady 16384 has a mean square of 0.25, about -6
    // dB.
    return sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(samples.size())) : -200.0;
}

}  // namespace testsupport
