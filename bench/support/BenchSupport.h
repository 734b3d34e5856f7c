// Helpers the benchmarks share: timing, running a peer program, and the header of a 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// The best (shortest) wall time in seconds of `repeats` runs; a failing run ends the program with a message
// naming `who`.
double BestSeconds(const char* who, const std::function<bool()>& run, int repeats = 3);

// Runs a shell command with its output discarded; true when it exited with 0.
bool Shell(const std::string& command);
// `s` as one word of a shell command, in single quotes (a quote in it closed, escaped and reopened).
std::string ShellQuote(const std::string& s);
// What a shell command writes to its standard output; empty when it cannot be started.
std::string ShellOutput(const std::string& command);

// What one run of a program cost, in seconds: wall time from its start to its end, and its processor time
// (user and system); and its peak resident size in kB (what /usr/bin/time -v reports).
struct ProcessCost {
    double wall = 0, cpu = 0;
    long peakKilobytes = 0;
};

// Runs `words` (the program, found on PATH when `search`, then its arguments) as a fresh process with its
// output discarded and waits for it; a run that fails ends the benchmark with a message naming `who`.
ProcessCost RunProcess(const char* who, const std::vector<std::string>& words, bool search);
// Runs every command at once, each as RunProcess runs one, and waits for all: the wall time from the first
// start to the last end, and the processor time of them all.
ProcessCost RunProcesses(const char* who, const std::vector<std::vector<std::string>>& commands, bool search);

// The median of the values (the upper one of an even count).
double Median(std::vector<double> values);

// A "kB" field of /proc/self/status ("VmHWM:", "VmRSS:", ...); -1 when it is not there.
long StatusKilobytes(const char* field);

// Runs this program again as a child with `args` and gives the child's peak resident size in kB, which the
// child writes itself when it exits (any program linking this unit does); -1 when it could not run or did
// not exit with 0.
long PeakKilobytesOfSelf(const std::vector<std::string>& args);

// Writes the canonical 44-byte header of a 16-bit PCM WAV file of `frames` frames.
void WriteWaveHeader(std::ostream& out, int rate, int channels, std::uint32_t frames);

// Writes a 16-bit stereo 44.1 kHz WAV file of a tone sweeping slowly from 200 to 1000 Hz (the channels in
// opposite phase), a block at a time so that memory stays small for long files.
bool WriteSweepWave(const std::string& path, int seconds);

}  // namespace bench
