// The encoder's streams as the ffmpeg programs read them, on speech with pauses made by espeak-ng: no frame
// the decoder rejects, 160 samples for each of ceil(n / 160) packets, the input's level, and the rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/filters/QcpOutput.h"
#include "platform/riff/WaveFormat.h"
#include "support/AudioTools.h"
#include "support/GraphTestHelpers.h"
#include "support/QcpChecks.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;
using testsupport::ShellQuote;

// Two sentences with a pause between them and half a second of silence at each end, 8 kHz mono.
std::string Speech(const ScratchDir& dir) {
    const std::string raw = dir.file("speech.22k.wav"), wav = dir.file("speech.wav");
    EXPECT_EQ(testsupport::Shell("espeak-ng -v en-us -s 150 -w " + ShellQuote(raw) +
                                 " 'The birch canoe slid on the smooth planks. Glue the sheet to the dark blue "
                                 "background.'"),
              0);
    EXPECT_EQ(testsupport::Shell("sox -D " + ShellQuote(raw) + " -r 8000 -b 16 -c 1 " + ShellQuote(wav) +
                                 " pad 0.5 0.5 norm -3"),
              0);
    return wav;
}

TEST(QcelpEncoder, SpeechDecodesCleanlyAtItsLengthAndLevel) {
    ScratchDir dir;
    const std::string wav = Speech(dir);
    const graphtest::WavFile in = graphtest::ReadWav(wav);
    ASSERT_TRUE(in.ok);
    ASSERT_EQ(in.rate, 8000);
    std::vector<std::int16_t> samples(in.data.size() / 2);
    std::memcpy(samples.data(), in.data.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 8000u * 3);
    const struct {
        qcelp::CQcelpEncoder::Mode mode;
        const char* name;
    } modes[] = {{qcelp::CQcelpEncoder::Mode::Variable, "variable"}, {qcelp::CQcelpEncoder::Mode::FullRate, "full"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        const std::string out = dir.file(std::string(m.name) + ".qcp");
        filters::CQcpOutput output(m.mode);
        ASSERT_EQ(output.Open(graphtest::U16(out), riff::PcmWaveFormat(1, 8000, 16)), S_OK);
        // In pieces of odd sizes, as a graph delivers them.
        for (std::size_t at = 0; at < in.data.size();) {
            const std::size_t n = std::min<std::size_t>(in.data.size() - at, 2 * 333);
            ASSERT_EQ(output.Write(in.data.data() + at, n), S_OK);
            at += n;
        }
        ASSERT_EQ(output.Finish(), S_OK);

        const testsupport::QcpReading q = testsupport::ReadQcp(dir, out);
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(q.Erasures(), 0);
        EXPECT_TRUE(q.complaints.empty()) << q.complaints.front();
        EXPECT_EQ(q.packets, (samples.size() + 159) / 160);
        EXPECT_EQ(q.samples.size(), 160 * q.packets);
        EXPECT_NEAR(q.durationSeconds, 0.02 * static_cast<double>(q.packets), 0.002);
        EXPECT_NEAR(testsupport::LevelDb(q.samples), testsupport::LevelDb(samples), 1.0);
        if (m.mode == qcelp::CQcelpEncoder::Mode::FullRate) {
            EXPECT_EQ(q.packetsBySize.size(), 1u);
            EXPECT_EQ(q.packetsBySize.count(34), 1u);
            continue;
        }
        // The pauses at eighth rate, speech mostly at full rate; a lower rate for its quietest frames.
        ASSERT_TRUE(q.packetsBySize.count(3));
        ASSERT_TRUE(q.packetsBySize.count(34));
        EXPECT_GT(q.packetsBySize.at(3), 50);  // the second of silence at the ends
        EXPECT_GT(q.packetsBySize.at(34), static_cast<int>(q.packets) / 3);
        EXPECT_GE(q.packetsBySize.size(), 3u);
    }
}

}  // namespace
