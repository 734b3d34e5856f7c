// Golden checks of the WAV save through the facade: the bytes written on each route of CImportWave (tracks
// written straight, resampled, converted by a graph), from the tracks of a generated WAV file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "WavTestHelpers.h"
#include "codecs/wav/ImportWave.h"
#include "resampler/Kernels.h"
#include "support/GoldenChecks.h"
#include "support/TestFiles.h"

namespace {

using testsupport::FileChecksum;
using testsupport::ScratchDir;

// The save's target and the route it takes. A source of another format than WAV stands for a host that
// decoded, say, an MP3 file: its tracks go through the converter graph, whose ACM wrapper changes the format
// with libswresample's 16-bit path, so those checksums are pinned for Debian 12's libswresample4 (FFmpeg 5.1).
struct Case {
    const char* what;
    DWORD sourceFormat;
    WORD rate, channels, bits;
    CImportWave::SaveRoute route;
    std::uint64_t pinned;  // of the whole output file; the direct route's is the input file's own
};

constexpr Case kCases[] = {
    {"direct", AF_WAV, 44100, 2, 16, CImportWave::SaveRoute::Direct, 0xfebfb1949aa40dd9},
    {"resampled to 48000 Hz", AF_WAV, 48000, 2, 16, CImportWave::SaveRoute::Resample, 0x4a3edf5dfda975a3},
    {"resampled to 22050 Hz mono", AF_WAV, 22050, 1, 16, CImportWave::SaveRoute::Resample, 0xf74676bd619e7738},
    {"converted to 48000 Hz", AF_MP3, 48000, 2, 16, CImportWave::SaveRoute::WriteAndConvert, 0x0c4981017565690e},
    {"converted to 22050 Hz mono 8-bit", AF_MP3, 22050, 1, 8, CImportWave::SaveRoute::WriteAndConvert,
     0xbc8759e1a79db97a},
};

// The resampled routes' bytes differ in their last bits between the converter's kernel sets, which the
// converter's own golden checks pin one by one; here the generic set, which every processor runs, makes
// them the same everywhere.
struct GenericKernels {
    GenericKernels() { resampler::SelectKernels(resampler::KernelChoice::Generic); }
    ~GenericKernels() { resampler::SelectKernels(resampler::KernelChoice::Automatic); }
};

TEST(GoldenSave, EveryRouteWritesItsPinnedBytes) {
    GenericKernels generic;
    ScratchDir dir, temp;
    // Ten seconds and a half: a WAV source is read into tracks of ten seconds, so the list holds two.
    testsupport::WriteTestWavAtWidth(dir.file("in.wav"), 44100, 2, 16, testsupport::GoldenSignal(463050, 2, 16, 7));
    wavtest::Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), temp.path().string()));
    ASSERT_EQ(s.list->GetCount(), 2);
    for (const Case& c : kCases) {
        CSoundFileInfo src = s.info;
        src.dwAudioFormat = c.sourceFormat;
        const std::string out = dir.file(std::string(c.what) + ".wav");
        CSoundFileInfo target = s.Target(out, c.rate);
        target.wChannels = c.channels;
        target.wfx.nChannels = c.channels;
        target.wfx.wBitsPerSample = c.bits;
        ASSERT_EQ(CImportWave::ChooseSaveRoute(src, target), c.route) << c.what;
        ASSERT_EQ(s.facade.SaveFile(&src, &target, nullptr), 1) << c.what;
        EXPECT_GOLDEN(FileChecksum(out), c.pinned, c.what);
    }
}

}  // namespace
