// Making test inputs with the ffmpeg program and decoding outputs with it, so that the code under test is
// checked against an independent reader.
#pragma once

#include <string>

namespace testsupport {

// The text quoted for the shell.
std::string ShellQuote(const std::string& s);

// Runs `ffmpeg -nostdin -v error -y <args>` (args already quoted as needed); true when it succeeded.
bool Ffmpeg(const std::string& args);

// The ffmpeg input arguments for a sine tone: `seconds` long at `rate` Hz, `channels` channels (channel c at
// hz x (c + 1), so channels can be told apart).
std::string ToneInput(double seconds, int rate, int channels, double hz = 440.0);

// Decodes the audio stream `stream` of any file ffmpeg reads into a canonical 16-bit WAV file (44-byte
// header) at `wavPath`.
bool DecodeToWav(const std::string& path, const std::string& wavPath, int stream = 0);

}  // namespace testsupport
