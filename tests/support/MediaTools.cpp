/*
 * Builds shell command lines for ffmpeg, quoting paths and filter expressions so the shell passes
 * them on unchanged.
 */
#include "support/MediaTools.h"

#include <cstdlib>

namespace testsupport {

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Ffmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " </dev/null";
    return std::system(command.c_str()) == 0;
}

std::string ToneInput(double seconds, int rate, int channels, double hz) {
    std::string expr;
    for (int c = 0; c < channels; ++c) {
        // aevalsrc separates channel expressions with a bar; two channels at 440 Hz get 440 and
        // 880.
        if (c) expr += "|";
        expr += "0.5*sin(2*PI*" + std::to_string(hz * (c + 1)) + "*t)";
    }
    return "-f lavfi -i " +
           ShellQuote("aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds));
}

bool DecodeToWav(const std::string& path, const std::string& wavPath, int stream) {
    // The bitexact flags and dropped metadata keep extra chunks out of the header.
    return Ffmpeg("-i " + ShellQuote(path) + " -map 0:a:" + std::to_string(stream) +
                  " -fflags +bitexact -flags +bitexact -map_metadata -1 -c:a pcm_s16le -f wav " + ShellQuote(wavPath));
}

}  // namespace testsupport
