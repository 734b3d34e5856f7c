// File names as the file system holds them: names whose bytes are not UTF-8 are opened, decoded and saved
// through the facade under exactly those bytes, and UTF-8 names stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::DecodeToWav;
using testsupport::Ffmpeg;
using testsupport::FolderEntries;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::ShellQuote;

struct NameCase {
    const char* what;
    std::string folder;  // the temporary folder, inside the scratch folder
    std::string input;
    std::string output;
    const char* codec;  // ffmpeg's encoder for the input
};

const NameCase kCases[] = {
    {"Latin-1 names", "tmp\xFE", "caf\xE9.wav", "out\xFF.wav", "pcm_s16le"},
    {"a name cut inside a character", "tmp", "x\xC3.wav", "y\xE2\x82.wav", "pcm_s16le"},
    {"a Latin-1 MP3 name, read by the tag library and libmad", "tmp\xFE", "caf\xE9.mp3", "out\xFF.wav", "libmp3lame"},
    {"UTF-8 names", "tmp\xC3\xA9", "caf\xC3\xA9.wav", "out\xE2\x82\xAC.wav", "pcm_s16le"},
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, OpenDecodeAndSaveUnderTheNamesBytes) {
    const NameCase& c = GetParam();
    ScratchDir dir;
    const std::string folder = dir.file(c.folder);
    std::filesystem::create_directories(folder);
    const std::string input = dir.file(c.input);
    ASSERT_TRUE(Ffmpeg(testsupport::ToneInput(1.5, 44100, 2) + " -c:a " + c.codec + " " + ShellQuote(input)));

    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = CString(input);
    info.strTempFolder = CString(folder);
    ASSERT_EQ(info.strFilePath.ToUtf8(), input) << "the name comes back from the wide string unchanged";
    ASSERT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
    ASSERT_EQ(facade.GetPCMData(&info, nullptr), 1);
    std::unique_ptr<CTrackList> list(info.pTrackList);
    ASSERT_NE(list->GetFirst(), nullptr);
    EXPECT_EQ(list->GetFirst()->strFileName.ToUtf8().rfind(folder + "/", 0), 0u)
        << "track files go into the temporary folder of that name";

    CSoundFileInfo dst = info;
    dst.pData = nullptr;
    dst.dwAudioFormat = AF_WAV;
    dst.strFilePath = CString(dir.file(c.output));
    ASSERT_EQ(facade.SaveFile(&info, &dst, nullptr), 1);

    // The output is where its bytes say, and nothing was written under a mangled name beside it.
    std::vector<std::string> expected = {c.folder, c.input, c.output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(dir.path().string()), expected);

    // ffmpeg reads the saved file as the same sound it decodes from the input.
    const std::string fromInput = dir.file("ref.wav"), fromOutput = dir.file("got.wav");
    ASSERT_TRUE(DecodeToWav(input, fromInput));
    ASSERT_TRUE(DecodeToWav(dir.file(c.output), fromOutput));
    const auto want = ReadBytes(fromInput), got = ReadBytes(fromOutput);
    if (std::string(c.codec) == "pcm_s16le") {
        EXPECT_EQ(got, want);
    } else {
        // libmad and ffmpeg agree on the length up to a frame of 1,152 samples and on the stereo layout.
        ASSERT_GT(got.size(), 44u);
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 1152.0 * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
