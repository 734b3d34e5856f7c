// The probe of the codec objects through the real media source filter, on files made by sox and ffmpeg.
#include <gtest/gtest.h>

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "codecs/dshow/ImportAac.h"
#include "support/AudioTools.h"

namespace {

using testsupport::FixtureFiles;

// The AAC codec's kind table, and its rule for the bit rate (kbit/s).
constexpr auto AacKinds = CImportAac::FormatOfStreamKind;
DWORD Kbit(DWORD bps) { return bps / 1000; }

TEST(ProbeMediaInfoFiles, DescribesRealFilesThroughTheFilter) {
    FixtureFiles in;
    // Bare streams of frames (ADTS, AMR) state no length: theirs is counted, as many frames as ffmpeg decodes
    // (libavformat's estimate from the bit rate put a 10.43 s ADTS file at 11 s). The longer ones show it.
    const std::string longAac = testsupport::FfmpegEncode(
        in.dir, testsupport::SoxTone(in.dir, "long.wav", 44100, 2, 10.43, 440.0), "long.aac", "-c:a aac -b:a 128k");
    const std::string longAmr = testsupport::OpencoreAmrTone(in.dir, "long.amr", 10.4, 400.0);
    const auto decoded = [&](const std::string& path) {
        return static_cast<DWORD>(testsupport::FfmpegDecode(in.dir, path).Frames());
    };
    const struct {
        std::string path;
        HRESULT result;
        DWORD format;
        WORD channels, rate;
        DWORD seconds, frames;
    } cases[] = {
        {in.aac, S_OK, AF_AAC, 2, 44100, 3, decoded(in.aac)},
        {longAac, S_OK, AF_AAC, 2, 44100, 10, decoded(longAac)},
        {in.m4a, S_OK, AF_M4A, 2, 44100, 3, 132300},
        {in.gp3, S_OK, AF_M4A, 1, 22050, 2, 44100},
        // The record's 16-bit rate keeps the low bits of 96,000; the frame count uses all of them.
        {in.hires, S_OK, AF_M4A, 2, static_cast<WORD>(96000), 1, 96000},
        {in.amr, S_OK, AF_AMR, 1, 8000, 2, 16000},
        {longAmr, S_OK, AF_AMR, 1, 8000, 10, decoded(longAmr)},
        {in.cutAac, S_OK, AF_AAC, 2, 44100, 0, 0},
        {in.video, S_FALSE, 0, 0, 0, 0, 0},
        {in.text, S_FALSE, 0, 0, 0, 0, 0},
        {in.cutM4a, S_FALSE, 0, 0, 0, 0, 0},
        {in.empty, S_FALSE, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CImportAudio owner;
        CGraphToolkit toolkit(owner.m_bStop);
        CSoundFileInfo info;
        info.dwAudioFormat = 0x12345;
        ASSERT_EQ(toolkit.ProbeMediaInfo(CString(c.path), &info, AacKinds, Kbit), c.result);
        EXPECT_EQ(info.dwAudioFormat, c.format);
        if (c.result != S_OK) continue;
        EXPECT_EQ(info.wChannels, c.channels);
        EXPECT_EQ(info.wSampleRate, c.rate);
        if (c.seconds == 0) continue;  // a cut ADTS stream's length is only estimated
        EXPECT_EQ(info.dwDuration, c.seconds);
        EXPECT_EQ(info.dwFrames, c.frames);
        EXPECT_GT(info.dwBitRate, 0u);
    }
    // A file that is not there: the filter's failure.
    CImportAudio owner;
    CGraphToolkit toolkit(owner.m_bStop);
    CSoundFileInfo info;
    EXPECT_EQ(toolkit.ProbeMediaInfo(CString(in.dir.file("missing.m4a")), &info, AacKinds, Kbit),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
