// Helpers shared by the tests: a scratch folder per test, whole-file reads and writes, the little-endian
// 32-bit value at a byte offset, and a small
// independent WAV writer for making inputs (so a codec is never tested against its own writer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the build's scratch area, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
// The names of the entries of a folder (not of its sub-folders), sorted; none for a folder that is not there.
std::vector<std::string> FolderEntries(const std::string& folder);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The bytes with their middle third replaced by noise, the same on every run: a file damaged in its middle.
std::vector<std::uint8_t> WithNoisyMiddle(std::vector<std::uint8_t> bytes);
// The little-endian 32-bit value at bytes[at] (a RIFF size or a rate); `at` + 4 must lie within `bytes`.
inline std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Interleaved 16-bit samples of a sine tone (amplitude in full-scale units, 0..1), the same on every channel
// except that channel c is shifted by c quarter periods so channels can be told apart.
std::vector<std::int16_t> SineTone(int rate, int channels, std::size_t frames, double hz, double amplitude);

// Writes a canonical 44-byte-header PCM WAV file of the given samples. bits is 8, 16 or 24; samples are
// 16-bit values scaled to the width (8-bit is unsigned as WAV requires).
void WriteTestWav(const std::string& path, int rate, int channels, int bits, const std::vector<std::int16_t>& samples);
// The same with samples at the width's own scale (8-bit ones signed, -128..127): the whole 24-bit range.
void WriteTestWavAtWidth(const std::string& path, int rate, int channels, int bits,
                         const std::vector<std::int32_t>& samples);

// Path of a file in tests/fixtures.
std::string Fixture(const std::string& name);

}  // namespace testsupport
