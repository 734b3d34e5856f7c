// Scratch folders, fixture paths and small WAV files made for tests.
#include "support/TestFiles.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// A variable that is set but empty counts as unset, and the folder fixed at build time is used.
std::filesystem::path ScratchRoot() {
    const char* env = std::getenv("SONVEY_SCRATCH");
    return env && *env ? std::filesystem::path(env) : std::filesystem::path(SONVEY_TEST_SCRATCH);
}

// Lowest byte first. Negative samples arrive as two's complement, so -2 in three bytes becomes FE
// FF FF.
void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Test name, process id and counter together keep apart both test processes running at once and
// several folders made within one test. The slashes in the names of parameterized tests are
// replaced, as they would otherwise make sub-folders.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::string name = "t";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
    }
    m_path = ScratchRoot() / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process id can come round again, so what an earlier run left under the same name is
    // cleared first.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder yields an end iterator, and so an empty list, instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> WithNoisyMiddle(std::vector<std::uint8_t> bytes) {
    // The seed must not be zero: the shifts and exclusive-ors below would then give zero for ever.
    std::uint32_t noise = 2463534242u;
    // For 9 bytes this replaces indexes 3 to 5; the length stays the same.
    for (std::size_t b = bytes.size() / 3; b < bytes.size() * 2 / 3; ++b) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        bytes[b] = static_cast<std::uint8_t>(noise);
    }
    return bytes;
}

std::vector<std::int16_t> SineTone(int rate, int channels, std::size_t frames, double hz, double amplitude) {
    std::vector<std::int16_t> out(frames * channels);
    const double w = 2.0 * M_PI * hz / rate;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] =
                static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(w * f + c * M_PI / 2)));
    return out;
}

void WriteTestWav(const std::string& path, int rate, int channels, int bits, const std::vector<std::int16_t>& samples) {
    std::vector<std::int32_t> wide(samples.size());
    // A sample of 1000 becomes 3 at 8 bits, stays 1000 at 16 and becomes 256000 at 24.
    for (std::size_t i = 0; i < samples.size(); ++i)
        wide[i] = bits == 8 ? samples[i] >> 8 : bits == 16 ? samples[i] : static_cast<std::int32_t>(samples[i]) * 256;
    WriteTestWavAtWidth(path, rate, channels, bits, wide);
}

void WriteTestWavAtWidth(const std::string& path, int rate, int channels, int bits,
                         const std::vector<std::int32_t>& samples) {
    const int bytesPer = bits / 8;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * bytesPer);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. With 100 data bytes the field holds 136 and the file has 144
    // bytes.
    PutLE(out, 36 + dataSize, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, channels, 2);
    PutLE(out, rate, 4);
    PutLE(out, rate * channels * bytesPer, 4);
    PutLE(out, channels * bytesPer, 2);
    PutLE(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, dataSize, 4);
    // Eight-bit samples are stored with an offset, so -128 is written as 0 and 127 as 255.
    for (std::int32_t s : samples) PutLE(out, static_cast<std::uint32_t>(bits == 8 ? s + 128 : s), bytesPer);
    WriteBytes(path, out);
}

// Does not check that the file exists; a wrong name shows up when the caller opens the path.
std::string Fixture(const std::string& name) {
    const char* env = std::getenv("SONVEY_FIXTURES");
    return (std::filesystem::path(env && *env ? env : SONVEY_TEST_FIXTURES) / name).string();
}

}  // namespace testsupport
