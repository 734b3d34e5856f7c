// Allocations that a file's header sizes (channel counts, rates, chunk and data sizes): each row makes a small
// hostile WAV file, runs one entry on it in a child process and checks the entry's result and the child's peak
// resident size, so that a buffer sized by the header fails the test rather than the machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codecs/base/TrackFileBridge.h"
#include "facade/AudioImport.h"
#include "platform/com/HResult.h"
#include "resampler/ChannelConverter.h"
#include "resampler/WaveResampler.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;

// A PCM WAV file of `frames` frames of silence whose header says what the row wants; fmtSize and dataSize
// replace the true chunk sizes when not zero (the body stays as small as the frames make it).
struct Header {
    unsigned channels = 1, rate = 44100, bits = 16, frames = 7;
    std::uint32_t fmtSize = 0, dataSize = 0;
};

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFFu);
    Put16(b, v >> 16);
}

std::vector<std::uint8_t> HostileWav(const Header& h) {
    const std::uint32_t align = h.channels * h.bits / 8, data = align * h.frames;
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    Put32(b, 36 + data);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, h.fmtSize ? h.fmtSize : 16);
    Put16(b, 1);
    Put16(b, h.channels);
    Put32(b, h.rate);
    Put32(b, h.rate * align);
    Put16(b, align);
    Put16(b, h.bits);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, h.dataSize ? h.dataSize : data);
    b.resize(b.size() + data, h.bits == 8 ? 0x80 : 0);
    return b;
}

struct ChildRun {
    int result = -1;  // the entry's result, or -1 when the child did not exit by itself
    long peakKilobytes = -1;
};

// Runs entry in a forked child; its result (0..255) is the child's exit status, its peak resident size
// comes from the kernel's account of the child.
ChildRun RunInChild(const std::function<int()>& entry) {
    const pid_t pid = fork();
    if (pid == 0) _exit(entry() & 0xFF);
    ChildRun run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.peakKilobytes = usage.ru_maxrss;
    if (WIFEXITED(status)) run.result = WEXITSTATUS(status);
    return run;
}

// A host's save of a WAV file at another rate, channel count or width: 1 when it was saved, 2 when the file
// was not opened or decoded.
int SaveThroughFacade(const std::string& in, const std::string& out, const std::string& temp, DWORD rate, WORD channels,
                      WORD bits) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = in;
    info.strTempFolder = temp;
    if (facade.OpenFile(CString(in), &info) != 1 || facade.GetPCMData(&info, nullptr) != 1) return 2;
    CSoundFileInfo target = info;
    target.dwAudioFormat = AF_WAV;
    target.strFilePath = out;
    if (rate) target.wfx.nSamplesPerSec = rate, target.wSampleRate = static_cast<WORD>(rate);
    if (channels) target.wfx.nChannels = channels, target.wChannels = channels;
    if (bits) target.wfx.wBitsPerSample = bits;
    const int saved = facade.SaveFile(&info, &target, nullptr);
    delete info.pTrackList;
    return saved;
}

constexpr long kMegabyte = 1024;  // in the kilobytes of ru_maxrss

// An entry, given the input's path and a scratch folder.
using Entry = std::function<int(const std::string& in, const ScratchDir& dir)>;

// The resampler's own reader converting to rate (-1: the same) with the given channel count and width.
Entry Resample(int rate, int channels, int bytes) {
    return [=](const std::string& in, const ScratchDir& dir) {
        return CWaveResampler().ResampleFile(CString(in), CString(dir.file("out.wav")), rate, channels, bytes);
    };
}

// A host's save through the facade (0: as the source).
Entry Save(DWORD rate, WORD channels, WORD bits) {
    return [=](const std::string& in, const ScratchDir& dir) {
        return SaveThroughFacade(in, dir.file("out.wav"), dir.path().string(), rate, channels, bits);
    };
}

struct Row {
    const char* name;
    Header header;
    Entry entry;
    int expected;
    long mostKilobytes;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // The rate converter holds filter buffers of about 6 MB per channel: above its limit it refuses.
        {"resampler reader, 1024 channels to another rate",
         {1024, 44100, 16, 7},
         Resample(22050, 1024, 2),
         0,
         150 * kMegabyte},
        {"resampler reader, 64 channels to another rate",
         {64, 44100, 16, 7},
         Resample(22050, 64, 2),
         1,
         800 * kMegabyte},
        // At the same rate the samples go through in blocks whatever the channel count.
        {"resampler reader, 65535 channels at the same rate",
         {65535, 8000, 8, 2},
         Resample(-1, 65535, 1),
         1,
         150 * kMegabyte},
        // The RIFF walk keeps a bounded part of a fmt chunk that claims 4 GB.
        {"resampler reader, fmt chunk of 4 GB",
         {2, 44100, 16, 7, 0xFFFFFFF0u},
         Resample(22050, 2, 2),
         0,
         150 * kMegabyte},
        {"channel step, 32767 channels to mono",
         {32767, 8000, 16, 3},
         [](const std::string& in, const ScratchDir& dir) {
             return resampler::ConvertWaveChannels(CString(in), CString(dir.file("out.wav")), 1);
         },
         1,
         150 * kMegabyte},
        // libsndfile reads up to 1024 channels; the WAV codec refuses to open a file of more (2: not opened).
        {"facade open, 1025 channels", {1025, 8000, 16, 2}, Save(0, 0, 0), 2, 150 * kMegabyte},
        {"facade save, 1024 channels to another rate", {1024, 44100, 16, 7}, Save(22050, 0, 0), 0, 200 * kMegabyte},
        {"facade save, 1024 channels to mono 8-bit (converter graph)",
         {1024, 44100, 16, 7},
         Save(0, 1, 8),
         1,
         300 * kMegabyte},
        {"facade decode, data chunk of 4 GB holding 7 frames of 1024 channels",
         {1024, 44100, 16, 7, 0, 0xFFFFFFF0u},
         Save(0, 0, 0),
         1,
         200 * kMegabyte},
        // A decoder's WAV file at a high rate and many channels: the bridge moves it in bounded chunks.
        {"track bridge, 1024 channels at 500 kHz",
         {1024, 500000, 16, 7},
         [](const std::string& in, const ScratchDir& dir) {
             CSoundFileInfo info;
             info.strTempFolder = dir.path().string();
             const std::atomic<int> stop{0};
             const HRESULT hr = CTrackFileBridge::LoadWaveIntoTracks(CString(in), &info, stop, nullptr);
             delete info.pTrackList;
             return hr == S_OK ? 1 : 0;
         },
         1,
         150 * kMegabyte},
    };
    return rows;
}

// The sanitizers keep shadow memory beside every byte the program touches: ThreadSanitizer about four times
// what it maps, AddressSanitizer about twice. The bounds are the plain build's; a regression of the kind
// these rows catch (gigabytes for a file of kilobytes) passes either factor by far.
long SanitizerMemoryFactor() {
#if defined(__SANITIZE_THREAD__)
    return 4;
#elif defined(__SANITIZE_ADDRESS__)
    return 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return 4;
#elif __has_feature(address_sanitizer)
    return 2;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

class HeaderSizedAllocation : public testing::TestWithParam<std::size_t> {};

TEST_P(HeaderSizedAllocation, EndsAsExpectedWithinItsMemory) {
    const Row& row = Rows()[GetParam()];
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    const std::string in = dir.file("hostile.wav");
    testsupport::WriteBytes(in, HostileWav(row.header));
    const ChildRun run = RunInChild([&] { return row.entry(in, dir); });
    EXPECT_EQ(run.result, row.expected);
    ASSERT_GT(run.peakKilobytes, 0);
    EXPECT_LT(run.peakKilobytes, row.mostKilobytes * SanitizerMemoryFactor());
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderSizedAllocation, testing::Range<std::size_t>(0, Rows().size()));

}  // namespace
