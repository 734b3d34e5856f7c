// The program on WAV files that libsndfile, the WAV codec's reader, refuses while ffmpeg and sox read them
// (20,000 junk chunks before the data, the samples in two data chunks, the data chunk before the format
// chunk): every command that opens one fails and says what libsndfile found wrong.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

using clitest::Contains;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(id, id + 4);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// What libsndfile says about the file; empty when it opens it.
std::string SndFileRefusal(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) sf_close(file);
    return file ? "" : sf_strerror(nullptr);
}

TEST(CliWavRefusal, FilesLibsndfileRefusesFailWithItsReason) {
    ScratchDir dir;
    // One second of 16-bit stereo at 8 kHz: a ramp, so that every sample differs.
    std::vector<std::uint8_t> fmt;
    for (const std::uint32_t v : {0x00020001u, 8000u, 32000u, 0x00100004u}) Put32(fmt, v);
    std::vector<std::uint8_t> pcm;
    for (int i = 0; i < 16000; ++i) {
        pcm.push_back(static_cast<std::uint8_t>(i));
        pcm.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    const std::vector<std::uint8_t> firstHalf(pcm.begin(), pcm.begin() + pcm.size() / 2);
    const std::vector<std::uint8_t> secondHalf(pcm.begin() + pcm.size() / 2, pcm.end());
    std::vector<std::vector<std::uint8_t>> manyJunk = {Chunk("fmt ", fmt)};
    for (int i = 0; i < 20000; ++i) manyJunk.push_back(Chunk("junk", {0, 0, 0, 0}));
    manyJunk.push_back(Chunk("data", pcm));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool soxReads;  // sox does not look for the format behind the data
    } cases[] = {
        {"junk.wav", Riff(manyJunk), true},
        {"two-data.wav", Riff({Chunk("fmt ", fmt), Chunk("data", firstHalf), Chunk("data", secondHalf)}), true},
        {"data-first.wav", Riff({Chunk("data", pcm), Chunk("fmt ", fmt)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        testsupport::WriteBytes(path, c.bytes);
        const std::string reason = SndFileRefusal(path);
        ASSERT_NE(reason, "") << "libsndfile refuses the file";
        // The other readers take it.
        int status = -1;
        const std::string decoded = Shell("ffmpeg -nostdin -v error -i " + Quote(path) + " -f s16le -", &status);
        EXPECT_EQ(status, 0);
        EXPECT_GE(decoded.size(), pcm.size() / 2);
        if (c.soxReads) {
            EXPECT_GE(Shell("sox " + Quote(path) + " -t s16 - 2>/dev/null").size(), pcm.size() / 2);
        }
        const std::vector<std::vector<std::string>> runs = {{"info", path},
                                                            {"save", path, dir.file("o.wav"), "-y"},
                                                            {"convert", path, dir.file("o.m4a"), "-y"}};
        for (const auto& args : runs) {
            SCOPED_TRACE(args[0]);
            const clitest::Run run = Sonvey(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(Contains(run.err, "sonvey: ")) << run.err;
            EXPECT_TRUE(Contains(run.err, "(libsndfile: " + reason + ")")) << run.err;
        }
    }
    // A file libsndfile reads opens as before.
    const std::string clean = dir.file("clean.wav");
    testsupport::WriteBytes(clean, Riff({Chunk("fmt ", fmt), Chunk("data", pcm)}));
    ASSERT_EQ(SndFileRefusal(clean), "");
    const clitest::Run run = Sonvey({"info", clean});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "8000 Hz")) << run.out;
}

}  // namespace
