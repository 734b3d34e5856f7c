// The facade CAudioImport: codec choice, temporary outputs, results and COM lifetime.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "codecs/base/ImportAudio.h"
#include "facade/AudioImport.h"
#include "platform/com/ComInit.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

TEST(AudioImport, InitialisesComForItsLifetime) {
    // The count belongs to the thread and may already be above zero, so the test compares against
    // its starting value. The inner block ends the facade's life before the last check.
    const int before = com::InitCountOfThisThread();
    {
        CAudioImport facade;
        EXPECT_EQ(com::InitCountOfThisThread(), before + 1);
        EXPECT_EQ(facade.m_pImporter, nullptr);
        EXPECT_EQ(facade.m_nErrorCode, 0);
    }
    EXPECT_EQ(com::InitCountOfThisThread(), before);
}

TEST(AudioImport, UnknownExtensionFailsWithErrorCodeOne) {
    ScratchDir dir;
    WriteBytes(dir.file("song.ape"), {1, 2, 3});
    CAudioImport facade;
    CSoundFileInfo info;
    EXPECT_EQ(facade.OpenFile(CString(dir.file("song.ape")), &info), 0);
    // Code 1 goes with an extension that no codec takes. No codec is held afterwards, so
    // GetPCMData has nothing to run and must return 0 without messaging the window.
    EXPECT_EQ(facade.m_nErrorCode, 1);
    EXPECT_EQ(facade.m_pImporter, nullptr);
    RecordingWindow wnd;
    EXPECT_EQ(facade.GetPCMData(&info, &wnd), 0);
    EXPECT_TRUE(wnd.Messages().empty());
}

TEST(AudioImport, PathWithoutDotUsesTheWholePathAsExtension) {
    CAudioImport facade;
    CSoundFileInfo info;
    // The result is 0 because opening fails, yet the error code stays 0 and the codec stays held:
    // m_nErrorCode tells a missing codec apart from a file that couldn't be opened.
    EXPECT_EQ(facade.OpenFile(CString(u"wav"), &info), 0);  // "wav" is its own extension: a WAV codec is made
    EXPECT_NE(facade.m_pImporter, nullptr);
    EXPECT_EQ(facade.m_nErrorCode, 0);
}

// Same outcome as after an unknown extension, but on a facade that was never asked to open
// anything.
TEST(AudioImport, GetPCMDataWithoutOpenFileSendsNothing) {
    CAudioImport facade;
    CSoundFileInfo info;
    RecordingWindow wnd;
    EXPECT_EQ(facade.GetPCMData(&info, &wnd), 0);
    EXPECT_TRUE(wnd.Messages().empty());
}

TEST(AudioImport, SaveToFormatsThatDoNotSaveCopiesNothing) {
    ScratchDir dir;
    WriteBytes(dir.file("keep.bin"), {7, 7, 7});
    // Covers known formats without a save as well as a number that matches no format. Each gets a
    // fresh facade, so no state carries over from one to the next.
    for (const DWORD format : {AF_OGG, AF_WMA, AF_CONVERT, 0x12345u}) {
        CAudioImport facade;
        CSoundFileInfo src;
        src.strTempFolder = CString(dir.path().string());
        CSoundFileInfo dst;
        dst.dwAudioFormat = format;
        dst.strFilePath = CString(dir.file("keep.bin"));
        EXPECT_EQ(facade.SaveFile(&src, &dst, nullptr), 0) << std::hex << format;
        EXPECT_EQ(dst.strFilePath, CString(dir.file("keep.bin")));  // restored after the call
    }
    // The target already exists, so a failed save that still copied its output would replace these
    // three bytes.
    EXPECT_EQ(ReadBytes(dir.file("keep.bin")), (std::vector<std::uint8_t>{7, 7, 7}));
    // No temporary output was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AudioImport, NullArgumentsFailEveryConversion) {
    CAudioImport facade;
    CSoundFileInfo info;
    // An empty path counts as a missing argument just like a null record. Each call spoils one
    // argument, so every check has to work by itself.
    EXPECT_EQ(facade.WaveConvert(CString(), &info, nullptr, 0), 0);
    EXPECT_EQ(facade.WaveConvert(CString(u"/x.wav"), nullptr, nullptr, 0), 0);
    EXPECT_EQ(facade.ConvertToWave(nullptr, CString(u"/x.wav"), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(facade.ConvertToWave(&info, CString(), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(facade.ConvertToAAC(nullptr, &info, nullptr, 0), 0);
    EXPECT_EQ(facade.ConvertToMP3(&info, nullptr, nullptr, 0), 0);
    EXPECT_EQ(facade.SaveFile(nullptr, &info, nullptr), 0);
}

TEST(AudioImport, OperationsWithTemporaryOutputsNeedATemporaryFolder) {
    ScratchDir dir;
    CAudioImport facade;
    // Neither record is given a strTempFolder, which is what these three operations have in
    // common.
    CSoundFileInfo src;
    src.dwAudioFormat = AF_WAV;
    src.strFilePath = CString(dir.file("in.wav"));
    CSoundFileInfo dst;
    dst.dwAudioFormat = AF_WAV;
    dst.strFilePath = CString(dir.file("out.wav"));
    EXPECT_EQ(facade.SaveFile(&src, &dst, nullptr), 0);
    EXPECT_EQ(facade.WaveConvert(src.strFilePath, &dst, nullptr, 0), 0);
    EXPECT_EQ(facade.ConvertToWave(&src, dst.strFilePath, nullptr, 0, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

TEST(AudioImport, WaveResampleAndStopAlwaysGiveZero) {
    CAudioImport facade;
    CSoundFileInfo a, b;
    RecordingWindow wnd;
    EXPECT_EQ(facade.WaveResample(&a, &b, &wnd, 44100), 0);
    // Null records and a zero rate give the same 0 as real ones, so callers can't tell anything
    // from this result.
    EXPECT_EQ(facade.WaveResample(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(wnd.Messages().empty());
    EXPECT_EQ(facade.SetStopProcess(), 0);
    EXPECT_EQ(CAudioImport::DeleteImporter(nullptr), 0);
}

TEST(AudioImport, StopReachesTheHeldCodec) {
    CAudioImport facade;
    CSoundFileInfo info;
    // The file doesn't exist, but the codec is picked by extension and kept after the failed open,
    // which is enough to have something to stop. The result is ignored for that reason.
    facade.OpenFile(CString(u"/no/such/file.mp3"), &info);
    ASSERT_NE(facade.m_pImporter, nullptr);
    EXPECT_EQ(facade.SetStopProcess(), 0);
    // SetStopProcess returns 0 with or without a codec, so the codec's own flag is the only
    // evidence that the request arrived.
    EXPECT_NE(facade.m_pImporter->m_bStop.load(), 0);
}

TEST(AudioImport, ConversionsOfMissingSourcesFailAndLeaveNothingHeld) {
    ScratchDir dir;
    CAudioImport facade;
    CSoundFileInfo src;
    src.strFilePath = CString(dir.file("missing.wav"));
    // With the temporary folder set, the missing source is what makes the conversions fail.
    src.strTempFolder = CString(dir.path().string());
    src.dwAudioFormat = AF_WAV;
    EXPECT_EQ(facade.ConvertToWave(&src, CString(dir.file("out.wav")), nullptr, 0, 0, 0), 0);
    CSoundFileInfo dst;
    dst.strFilePath = CString(dir.file("out.mp3"));
    EXPECT_EQ(facade.ConvertToMP3(&src, &dst, nullptr, 0), 0);
    // Unlike OpenFile, which keeps its codec after a failed open, a failed conversion must leave
    // none held.
    EXPECT_EQ(facade.m_pImporter, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp3")));
}

}  // namespace
