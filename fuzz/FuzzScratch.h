// The scratch folder of one fuzzing process: every file a target writes goes below it, it is emptied
// before each input and removed when the process ends, so nothing is written anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The folder, made on first use under $TMPDIR (or /tmp) as sonvey-fuzz-XXXXXX.
const std::string& ScratchFolder();

// Empties the scratch folder and writes the input into a file of the given name inside it; returns its path.
// A folder "temp" is made beside it for the library's temporary files.
std::string PrepareInput(const std::uint8_t* data, std::size_t size, const std::string& name);

// PrepareInput for the encoder targets: a RIFF WAVE input's sample rate (that of its first "fmt " chunk) is
// made one of the rates real files carry, the one at the declared rate's remainder in their list where it is
// none of them. A rate of a few hertz would make a few kilobytes of frames hours of sound at the encoder's
// rate, seconds of encoding per input, where the encoders' own rate handling is the same at any real rate.
std::string PrepareWaveInput(const std::uint8_t* data, std::size_t size, const std::string& name);

// The folder for the library's temporary files (emptied with the rest).
std::string TempFolder();

// A path inside the scratch folder.
std::string ScratchPath(const std::string& name);

// A hash of the input (FNV-1a), for targets that take one of several ways per input: the same input always
// takes the same way, and the seeds spread over all of them (their lengths would not: WAV files are even).
std::uint32_t InputHash(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
