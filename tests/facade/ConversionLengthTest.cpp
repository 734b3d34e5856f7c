// The length of every whole-file conversion of the facade, for each kind of source and each target
// (ConvertToWave, ConvertToAAC to AAC, M4A and AMR, ConvertToMP3), against ffmpeg's decode of the source: to
// the sample where the source records its encoder's delay (MP3 with a LAME tag, M4A), within one codec frame
// where it cannot (WMA, ADTS); the target's own framing on top (an M4A output ends on a whole frame, an ADTS
// output starts with the encoder's priming frame, an AMR output is 20 ms frames at 8 kHz).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "facade/AudioImport.h"
#include "support/AudioTools.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;
using testsupport::ShellQuote;

// Owns a record's track list.
struct Record : CSoundFileInfo {
    Record(const std::string& path, const std::string& temp) {
        strFilePath = CString(path);
        strTempFolder = CString(temp);
    }
    ~Record() { delete pTrackList; }
};

struct Source {
    const char* name;
    const char* make;  // the command that makes it from the tone, {in} and {out} filled in
    double slack;      // frames (at the source's rate) by which a decode may differ from ffmpeg's
};
const Source kSources[] = {
    {"lame.mp3", "lame --quiet -b 128 {in} {out}", 0},
    {"aac.m4a", "ffmpeg -nostdin -v error -y -i {in} -c:a aac -b:a 128k {out}", 0},
    {"wmav2.wma", "ffmpeg -nostdin -v error -y -i {in} -c:a wmav2 -b:a 128k {out}", 2048},
    {"adts.aac", "ffmpeg -nostdin -v error -y -i {in} -c:a aac -b:a 128k {out}", 1024},
};

enum class Route { Wave, Aac, Mp3 };
struct Target {
    const char* extension;
    Route route;
    DWORD format, bitRate;
    // The output's length less the source's (both as seconds at the output's rate, in frames of it): the
    // least and the most the target's framing adds.
    double least, most;
};
const Target kTargets[] = {
    {"wav", Route::Wave, AF_WAV, 0, 0, 0},        {"m4a", Route::Aac, AF_M4A, 128, 0, 1023},
    {"aac", Route::Aac, AF_AAC, 128, 1024, 2047}, {"amr", Route::Aac, AF_AMR, 12200, 0, 160},
    {"mp3", Route::Mp3, AF_MP3, 128, 0, 0},
};

std::string Fill(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("{in}"), 4, ShellQuote(in));
    command.replace(command.find("{out}"), 5, ShellQuote(out));
    return command;
}

int Convert(const Target& t, Record& src, const std::string& out, const std::string& temp) {
    CAudioImport facade;
    if (facade.OpenFile(src.strFilePath, &src) != 1) return -1;
    if (t.route == Route::Wave) return facade.ConvertToWave(&src, CString(out), nullptr, 0, 0, 0);
    Record dst(out, temp);
    dst.dwAudioFormat = t.format;
    dst.dwBitRate = t.bitRate;
    return t.route == Route::Aac ? facade.ConvertToAAC(&src, &dst, nullptr, 0)
                                 : facade.ConvertToMP3(&src, &dst, nullptr, 0);
}

TEST(ConversionLength, EveryRouteKeepsTheSourcesLength) {
    ScratchDir dir;
    // 3.4 s: the probes' whole seconds round it down, which once ended conversions early.
    const std::string tone = testsupport::SoxTone(dir, "tone.wav", 44100, 2, 3.4, 440.0);
    for (const Source& s : kSources) {
        const std::string source = dir.file(s.name);
        ASSERT_EQ(std::system(Fill(s.make, tone, source).c_str()), 0) << s.name;
        const testsupport::Decoded theirs = testsupport::FfmpegDecode(dir, source);
        ASSERT_TRUE(theirs.ok) << s.name;
        const double seconds = static_cast<double>(theirs.Frames()) / theirs.rate;
        for (const Target& t : kTargets) {
            SCOPED_TRACE(std::string(s.name) + " to " + t.extension);
            const std::string out = dir.file(std::string("out-") + s.name + "." + t.extension);
            Record src(source, dir.path().string());
            ASSERT_EQ(Convert(t, src, out, dir.path().string()), 1);
            const testsupport::Decoded ours = testsupport::FfmpegDecode(dir, out);
            ASSERT_TRUE(ours.ok);
            const double added = static_cast<double>(ours.Frames()) - seconds * ours.rate;
            const double slack = s.slack * ours.rate / theirs.rate;
            EXPECT_GE(added, t.least - slack - 0.5) << ours.Frames() << " frames at " << ours.rate << " Hz";
            EXPECT_LE(added, t.most + slack + 0.5) << ours.Frames() << " frames at " << ours.rate << " Hz";
        }
    }
}

}  // namespace
