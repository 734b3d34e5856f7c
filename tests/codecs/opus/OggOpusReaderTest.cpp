// The Opus page reader's lengths against the tests' own page walk on files made by ffmpeg's libopus: the last
// granule position found in the file's tail, with the bytes read bounded for a long file, the first stream
// of a chained file, and files whose tail is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OggPages.h"
#include "codecs/opus/OggOpusReader.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace {

using opuscodec::COggOpusReader;
using testsupport::ScratchDir;

// An Opus file made by ffmpeg of a tone `seconds` long; bit-exact files of the same length have the same
// serial number.
std::string MakeOpus(const ScratchDir& dir, const std::string& name, double seconds, int channels,
                     bool bitExact = false) {
    const std::string path = dir.file(name);
    const bool made = testsupport::Ffmpeg(
        testsupport::ToneInput(seconds, 48000, channels) + " -c:a libopus -b:a " + std::to_string(48 * channels) + "k" +
        (bitExact ? " -fflags +bitexact -flags:a +bitexact " : " ") + testsupport::ShellQuote(path));
    EXPECT_TRUE(made) << name;
    return path;
}

// The reader opened on `path`; the granule position it found.
struct Opened {
    const opuslib::Entries* entries = opuslib::OpusLibrary();
    COggOpusReader reader{*entries};
    COggOpusReader::Opened result;
    explicit Opened(const std::string& path) : result(reader.Open(CString(path))) {}
};

struct TailCase {
    const char* name;
    double seconds;
    int channels;
    // The bytes read by Open at most, 0 for no bound.
    long long bound;
};

TEST(OggOpusReader, FindsTheLastGranuleInTheTail) {
    ASSERT_NE(opuslib::OpusLibrary(), nullptr);
    const TailCase cases[] = {{"short.opus", 1.3, 1, 0},
                              {"stereo.opus", 20.5, 2, 0},
                              {"long.opus", 420.0, 2, 512 * 1024}};
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = MakeOpus(dir, c.name, c.seconds, c.channels);
        const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(path);
        Opened opened(path);
        ASSERT_EQ(opened.result, COggOpusReader::Opened::Ok);
        EXPECT_EQ(opened.reader.LastGranule(), testsupport::FirstStreamLastGranule(bytes));
        EXPECT_EQ(opened.reader.Start(), 0);
        EXPECT_EQ(opened.reader.LastGranule() - opened.reader.Head().preSkip,
                  static_cast<long long>(c.seconds * 48000 + 0.5));
        if (c.bound) {
            EXPECT_GT(static_cast<long long>(bytes.size()), 4 * c.bound);
            EXPECT_LE(opened.reader.BytesRead(), c.bound);
        }
    }
}

TEST(OggOpusReader, TakesTheFirstLinkOfAChainedFile) {
    // Two links of other serial numbers, and two bit-exact ones that share theirs (the tail then holds a page
    // of the serial number that belongs to the second link).
    for (const bool sameSerial : {false, true}) {
        SCOPED_TRACE(sameSerial ? "same serial number" : "other serial numbers");
        ScratchDir dir;
        std::vector<std::uint8_t> first = testsupport::ReadBytes(MakeOpus(dir, "a.opus", 3.0, 1, sameSerial));
        const std::vector<std::uint8_t> second = testsupport::ReadBytes(MakeOpus(dir, "b.opus", 5.0, 1, sameSerial));
        const std::vector<testsupport::OggPage> a = testsupport::ReadOggPages(first),
                                                b = testsupport::ReadOggPages(second);
        ASSERT_EQ(a.front().serial == b.front().serial, sameSerial);
        const std::int64_t expected = testsupport::FirstStreamLastGranule(first);
        first.insert(first.end(), second.begin(), second.end());
        const std::string chained = dir.file("chained.opus");
        testsupport::WriteBytes(chained, first);
        Opened opened(chained);
        ASSERT_EQ(opened.result, COggOpusReader::Opened::Ok);
        EXPECT_EQ(opened.reader.LastGranule(), expected);
        EXPECT_EQ(opened.reader.LastGranule() - opened.reader.Head().preSkip, 3 * 48000);
    }
}

TEST(OggOpusReader, ADamagedTailGivesTheLastWholePage) {
    ScratchDir dir;
    const std::string path = MakeOpus(dir, "long.opus", 420.0, 2);
    const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(path);
    // The last 300 kB overwritten (the last page lies in a grown window), and all but the first 200 kB (the
    // tail holds no page of the stream: every page is walked).
    for (const std::size_t kept : {bytes.size() - 300 * 1024, std::size_t{200 * 1024}}) {
        SCOPED_TRACE("bytes kept: " + std::to_string(kept));
        std::vector<std::uint8_t> damaged = bytes;
        for (std::size_t i = kept; i < damaged.size(); ++i) damaged[i] = static_cast<std::uint8_t>(i * 131 + 7);
        std::int64_t expected = -1;
        for (const testsupport::OggPage& page : testsupport::ReadOggPages(bytes))
            if (page.offset + page.size <= kept && page.granule >= 0) expected = page.granule;
        ASSERT_GT(expected, 0);
        const std::string broken = dir.file("damaged.opus");
        testsupport::WriteBytes(broken, damaged);
        Opened opened(broken);
        ASSERT_EQ(opened.result, COggOpusReader::Opened::Ok);
        EXPECT_EQ(opened.reader.LastGranule(), expected);
    }
}

}  // namespace
