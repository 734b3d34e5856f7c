// The tag library: the MPEG frame scanner, the music header summary and the tag copy.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>

#include <cstring>
#include <memory>
#include <random>

#include "platform/tag/MpegHeader.h"
#include "platform/tag/TamID3Tag.h"
#include "support/TestFiles.h"
#include "tests/platform/tag/MpegFrames.h"

namespace {

using mpegtest::FrameSpec;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Exercises MPEG header parsing, stream measuring and tag copying on streams built in memory and
// written to a scratch folder. Header tests hand raw bytes straight to ParseFrameHeader, while
// stream tests go through a file path to FindStreamStart, MeasureMpegStream or CTamID3Tag. The tag
// tests load a source file into a CTamID3Tag, save it onto a target, then read the target back
// with TagLib and compare its audio bytes. LoadMp3 has to run first, because the music header, the
// tag texts and SaveMp3 all work from what it loaded.
struct HeaderCase {
    FrameSpec spec;
    // The whole frame in bytes, header and padding included. The values are written out rather
    // than taken from FrameLength, so a mistake in that helper cannot hide one in the parser.
    int length;
    int samples;
};

TEST(MpegHeader, ParsesEveryVersionAndLayer) {
    const HeaderCase cases[] = {
        {{10, 3, 128, 44100, false, false}, 417, 1152}, {{10, 3, 128, 44100, false, true}, 418, 1152},
        {{10, 2, 192, 48000, false, false}, 576, 1152}, {{10, 1, 32, 32000, true, false}, 48, 384},
        {{10, 1, 384, 44100, false, true}, 420, 384},   {{20, 3, 64, 22050, true, false}, 208, 576},
        {{20, 2, 160, 24000, false, false}, 960, 1152}, {{20, 1, 32, 16000, false, false}, 96, 384},
        {{25, 3, 8, 8000, true, false}, 72, 576},       {{25, 3, 64, 12000, false, false}, 384, 576},
    };
    for (const auto& c : cases) {
        // The buffer holds only the four header bytes, so the parser has to work out everything,
        // length included, without reading further.
        const auto bytes = mpegtest::FrameHeader(c.spec);
        const auto h = tamtag::ParseFrameHeader(bytes.data());
        // Stops the test here on a failed parse, since the checks below dereference the result.
        ASSERT_TRUE(h) << c.spec.version << " layer " << c.spec.layer;
        EXPECT_EQ(h->version, c.spec.version);
        EXPECT_EQ(h->layer, c.spec.layer);
        EXPECT_EQ(h->bitrateKbps, c.spec.kbps);
        EXPECT_EQ(h->sampleRate, c.spec.rate);
        EXPECT_EQ(h->channels, c.spec.mono ? 1 : 2);
        EXPECT_EQ(h->length, c.length) << c.spec.version << " layer " << c.spec.layer << " " << c.spec.kbps;
        EXPECT_EQ(h->samplesPerFrame, c.samples);
    }
}

TEST(MpegHeader, RejectsReservedAndFreeFormatValues) {
    // MPEG-1 layer III without CRC, 128 kbit/s, 44.1 kHz, stereo. It must parse first, so that
    // each rejection below can only come from the one field that was changed.
    const std::uint8_t good[4] = {0xFF, 0xFB, 0x90, 0x00};
    ASSERT_TRUE(tamtag::ParseFrameHeader(good));
    const struct {
        int byte;
        // Selects the bits of one header field; value holds the new bits already shifted into
        // place, so it must lie within the mask.
        std::uint8_t mask;
        std::uint8_t value;
        const char* what;
    } cases[] = {
        {1, 0x18, 0x08, "reserved version"}, {1, 0x06, 0x00, "reserved layer"}, {2, 0xF0, 0xF0, "bad bit rate"},
        {2, 0xF0, 0x00, "free format"},      {2, 0x0C, 0x0C, "reserved rate"},  {3, 0x03, 0x02, "reserved emphasis"},
        {1, 0xE0, 0xC0, "broken sync"},
    };
    for (const auto& c : cases) {
        std::uint8_t bad[4];
        std::memcpy(bad, good, 4);
        // Clears the field, then sets it, leaving the neighbouring bits alone. For the reserved
        // version, 0xFB & ~0x18 is 0xE3, and | 0x08 makes it 0xEB.
        bad[c.byte] = static_cast<std::uint8_t>((bad[c.byte] & ~c.mask) | c.value);
        EXPECT_FALSE(tamtag::ParseFrameHeader(bad)) << c.what;
    }
}

// A free-format header gives no length of its own: with its stream's length it parses, padding included,
// and its bit rate is the one that length gives; a stream of such frames is found behind junk that holds a
// stray free-format header, and its length is measured from the distance between its frames.
TEST(MpegHeader, FreeFormatFramesTakeTheLengthMeasuredBetweenThem) {
    const mpegtest::FrameSpec spec{10, 3, 320, 44100, false, false};
    constexpr int kFree = 1044;  // 320 kbit/s at 44.1 kHz, unpadded
    const auto freeFrame = [&](bool padded) {
        mpegtest::FrameSpec f = spec;
        f.padding = padded;
        std::vector<std::uint8_t> frame = mpegtest::FrameHeader(f);
        // FrameHeader needs a real bit rate to build from, so the index is cleared afterwards. The
        // low four bits keep the sample rate and the padding flag.
        frame[2] &= 0x0F;  // bit rate index 0
        frame.resize(static_cast<std::size_t>(kFree + (padded ? 1 : 0)), 0);
        return frame;
    };
    const auto padded = freeFrame(true);
    EXPECT_FALSE(tamtag::ParseFrameHeader(padded.data()));
    // The length passed in is the unpadded one; the parser adds the padding byte itself, giving
    // 1045.
    const auto h = tamtag::ParseFrameHeader(padded.data(), kFree);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->length, kFree + 1);
    // 1044 bytes work out to 1044 * 44100 / 144 = 319725 bit/s, because the frame length was
    // rounded down, so the result has to be brought to the nearest whole kbit/s.
    EXPECT_EQ(h->bitrateKbps, 320);

    ScratchDir dir;
    // The filler contains no 0xFF, so the header copied in below is the only false sync before the
    // stream.
    std::vector<std::uint8_t> bytes(700, 0x11);
    const auto stray = freeFrame(false);
    // The stray header lies 600 bytes before the first real one, which could pass for a frame
    // distance. Another 600 bytes on, at offset 1300, there are only zeros inside the first real
    // frame, so that distance is not borne out.
    std::copy(stray.begin(), stray.begin() + 4, bytes.begin() + 100);  // a header with no frames behind it
    // Every third frame is padded, so the distances between headers vary between 1044 and 1045
    // bytes. The measured length must still come out as the unpadded 1044.
    for (int i = 0; i < 40; ++i) mpegtest::Append(bytes, freeFrame(i % 3 == 1));
    const std::string path = dir.file("free.mp3");
    WriteBytes(path, bytes);
    const tamtag::StreamStart start = tamtag::FindStreamStart(path);
    ASSERT_TRUE(start.found);
    EXPECT_EQ(start.firstFrame, 700u);
    EXPECT_EQ(start.freeBytes, kFree);
    const tamtag::StreamSummary summary = tamtag::MeasureMpegStream(path);
    ASSERT_TRUE(summary.valid);
    EXPECT_NEAR(summary.exactSeconds, 40 * 1152 / 44100.0, 1e-9);
    // The 40 frames hold 41773 bytes, which averages about 319824 bit/s. The expected value is the
    // frames' rate in whole kbit/s, not that average.
    EXPECT_EQ(summary.bitrate, 320000);
}

// Ignores LoadMp3's result so that failing files can be probed too; callers look at bValid
// instead. The header is returned by value because the tag object it lives in ends with this
// function.
_music_header_t Probe(const std::string& path) {
    CTamID3Tag tag;
    tag.LoadMp3(CString(path));
    return *tag.GetMusicHeader();
}

struct StreamCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    long bitrate;
    int rate;
    int channels;
    // Whole seconds, rounded to the nearest but at least 1: 200 mixed frames last 5.22 s and give
    // 5, while 5 frames last 0.13 s and still give 1.
    unsigned seconds;
};

TEST(TamID3Tag, MeasuresConstantAndVariableBitRateStreams) {
    const FrameSpec cbr{10, 3, 128, 44100, false, false};
    const FrameSpec high{10, 3, 320, 44100, false, false};
    const FrameSpec vbr48{10, 3, 128, 48000, false, false};
    std::vector<std::uint8_t> mixed;
    // Alternates frames of 417 and 1044 bytes with no header frame to announce it, so the first
    // frame's bit rate is wrong for the stream as a whole.
    for (int i = 0; i < 200; ++i) mpegtest::Append(mixed, mpegtest::SilentFrame(i % 2 ? high : cbr));
    const double mixedSeconds = 200 * 1152 / 44100.0;
    // The average over all bytes: 146100 * 8 / 5.2245 s, cut to 223715 bit/s. The cast drops the
    // fraction, and the comparison below is exact.
    const long mixedBitrate = static_cast<long>((100.0 * 417 + 100.0 * 1044) * 8 / mixedSeconds);
    // An ID3v1 tag is a 128-byte block at the end of the file that starts with "TAG". It must not
    // count as audio.
    std::vector<std::uint8_t> id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAG", 3);

    // With a Xing or VBRI header the bit rate follows from its counts: 577536 * 8 / 24 s = 192512,
    // and 400000 * 8 / 13.06 s = 245000. The Info case expects the nominal 128000, though its
    // counts would average about 127706. The header frame itself is not counted as audio when its
    // count is believed. In the junk case each 0xFF pair looks like a sync, but the bit rate index
    // that follows is the invalid 15.
    const StreamCase cases[] = {
        {"MPEG-1 layer III stereo", mpegtest::SilentStream(cbr, 383), 128000, 44100, 2, 10},
        {"MPEG-2 layer III mono", mpegtest::SilentStream({20, 3, 64, 22050, true, false}, 192), 64000, 22050, 1, 5},
        {"MPEG-2.5 layer III mono", mpegtest::SilentStream({25, 3, 8, 8000, true, false}, 42), 8000, 8000, 1, 3},
        {"MPEG-1 layer II", mpegtest::SilentStream({10, 2, 192, 48000, false, false}, 167), 192000, 48000, 2, 4},
        {"MPEG-1 layer I", mpegtest::SilentStream({10, 1, 384, 44100, false, false}, 230), 384000, 44100, 2, 2},
        {"MPEG-2 layer I", mpegtest::SilentStream({20, 1, 64, 24000, true, false}, 125), 64000, 24000, 1, 2},
        {"Xing",
         mpegtest::Concat({mpegtest::XingFrame(vbr48, "Xing", 1000, 577536), mpegtest::SilentStream(vbr48, 1000)}),
         192512, 48000, 2, 24},
        {"Info", mpegtest::Concat({mpegtest::XingFrame(cbr, "Info", 383, 383 * 417), mpegtest::SilentStream(cbr, 383)}),
         128000, 44100, 2, 10},
        {"VBRI", mpegtest::Concat({mpegtest::VbriFrame(cbr, 500, 400000), mpegtest::SilentStream(cbr, 500)}), 245000,
         44100, 2, 13},
        // A count is a hint: more frames than the bytes could hold at the lowest bit rate, and the frames
        // (the header frame with them) are walked instead.
        {"Xing counting 0xFFFFFFFF frames",
         mpegtest::Concat(
             {mpegtest::XingFrame(vbr48, "Xing", 0xFFFFFFFF, 577536), mpegtest::SilentStream(vbr48, 1000)}),
         128000, 48000, 2, 24},
        {"Info counting more frames than the file holds",
         mpegtest::Concat({mpegtest::XingFrame(cbr, "Info", 5000, 383 * 417), mpegtest::SilentStream(cbr, 382)}),
         128000, 44100, 2, 10},
        {"variable without a header", mixed, mixedBitrate, 44100, 2, 5},
        {"behind an ID3v2 tag, before an ID3v1 tag",
         mpegtest::Concat({mpegtest::Id3v2Tag(3000, 3000), mpegtest::SilentStream(cbr, 383), id3v1}), 128000, 44100, 2,
         10},
        {"junk before the first frame",
         mpegtest::Concat({std::vector<std::uint8_t>(700, 0xFF), mpegtest::SilentStream(cbr, 383)}), 128000, 44100, 2,
         10},
        {"a stream shorter than half a second", mpegtest::SilentStream(cbr, 5), 128000, 44100, 2, 1},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("case.mp3");
        WriteBytes(path, c.bytes);
        const _music_header_t h = Probe(path);
        EXPECT_NE(h.bValid, 0) << c.name;
        EXPECT_EQ(h.nBitrate, c.bitrate) << c.name;
        EXPECT_EQ(h.wSampleRate, c.rate) << c.name;
        EXPECT_EQ(h.wChannels, c.channels) << c.name;
        EXPECT_EQ(h.dwDuration, c.seconds) << c.name;
    }
}

TEST(TamID3Tag, FindsNoHeaderInFilesWithoutMpegAudio) {
    // A fixed seed gives the same noise on every run, so a false match would be repeatable.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(256 * 1024);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> syncNoise = noise;
    // Plants a sync byte every 97 bytes, so the scanner meets many more candidate headers than
    // plain noise offers and has to turn them all down.
    for (std::size_t i = 0; i + 1 < syncNoise.size(); i += 97) syncNoise[i] = 0xFF;
    const FrameSpec cbr{10, 3, 128, 44100, false, false};
    const std::vector<std::uint8_t> halfAFrame = [&] {
        auto v = mpegtest::SilentFrame(cbr);
        // Keeps 200 of 417 bytes: the header is valid, but the frame it announces runs past the
        // end of the file.
        v.resize(200);
        return v;
    }();

    // In the oversized tag case three real frames are present, but the tag claims 1048576 bytes in
    // a file of 1361. The frames therefore lie inside the claimed tag and must not be taken for
    // audio.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"random bytes", noise},
        {"random bytes with many sync bytes", syncNoise},
        {"an ID3v2 tag that claims more than the file",
         mpegtest::Concat({mpegtest::Id3v2Tag(1 << 20, 100), mpegtest::SilentStream(cbr, 3)})},
        {"an ID3v2 tag and no audio", mpegtest::Id3v2Tag(4000, 4000)},
        {"half a frame", halfAFrame},
        {"text", std::vector<std::uint8_t>(5000, 'a')},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.mp3");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(Probe(path).bValid, 0) << c.name;
    }
    // A path that cannot be read as a file, whether missing or a folder, must leave bValid at 0
    // rather than fail in some other way.
    EXPECT_EQ(Probe(dir.file("missing.mp3")).bValid, 0);
    EXPECT_EQ(Probe(dir.path().string()).bValid, 0) << "a folder";
}

TEST(TamID3Tag, TruncatedStreamCountsItsWholeFrames) {
    const FrameSpec cbr{10, 3, 128, 44100, false, false};
    auto bytes = mpegtest::SilentStream(cbr, 766);  // 20 s
    // 766 frames of 417 bytes are 319422 bytes. Half of that is exactly 383 frames, and the extra
    // 100 bytes are the start of frame 383, counted from zero. The 383 whole frames last 10.005 s.
    bytes.resize(bytes.size() / 2 + 100);           // cut inside frame 383
    ScratchDir dir;
    WriteBytes(dir.file("cut.mp3"), bytes);
    const _music_header_t h = Probe(dir.file("cut.mp3"));
    EXPECT_NE(h.bValid, 0);
    EXPECT_EQ(h.dwDuration, 10u);
    EXPECT_EQ(h.nBitrate, 128000);
}

// An ASSERT in here returns from this helper only, and the calling test carries on, so a failed
// write also shows up in the caller's later checks. The title holds a two-byte UTF-8 character so
// that a wrong text encoding is noticed.
void WriteTags(const std::string& path) {
    TagLib::FileRef ref(path.c_str());
    ASSERT_FALSE(ref.isNull());
    ref.tag()->setTitle(TagLib::String("Title \xC3\xA9", TagLib::String::UTF8));
    ref.tag()->setArtist("Artist");
    ref.tag()->setAlbum("Album");
    ref.tag()->setYear(1999);
    ref.tag()->setTrack(7);
    ref.tag()->setGenre("Jazz");
    ref.tag()->setComment("Comment");
    ASSERT_TRUE(ref.save());
}

TEST(TamID3Tag, CarriesTheCommonFieldsIntoAnotherFile) {
    ScratchDir dir;
    const FrameSpec cbr{10, 3, 128, 44100, false, false};
    const auto audio = mpegtest::SilentStream(cbr, 100);
    WriteBytes(dir.file("source.mp3"), audio);
    WriteBytes(dir.file("target.mp3"), audio);
    WriteTags(dir.file("source.mp3"));

    CTamID3Tag tag;
    EXPECT_EQ(tag.LoadMp3(CString(dir.file("source.mp3"))), 1);
    EXPECT_NE(tag.GetMusicHeader()->bValid, 0) << "the tag does not hide the stream";
    // 100 frames last 2.61 s, which rounds up to 3.
    EXPECT_EQ(tag.GetMusicHeader()->dwDuration, 3u);
    EXPECT_EQ(tag.SaveMp3(CString(dir.file("target.mp3")), 1), 1);

    TagLib::FileRef ref(dir.file("target.mp3").c_str());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.tag()->title().to8Bit(true), "Title \xC3\xA9");
    EXPECT_EQ(ref.tag()->artist(), "Artist");
    EXPECT_EQ(ref.tag()->album(), "Album");
    EXPECT_EQ(ref.tag()->year(), 1999u);
    EXPECT_EQ(ref.tag()->track(), 7u);
    EXPECT_EQ(ref.tag()->genre(), "Jazz");
    EXPECT_EQ(ref.tag()->comment(), "Comment");

    // The audio follows the new tag unchanged.
    const auto written = testsupport::ReadBytes(dir.file("target.mp3"));
    // Must hold before the comparison below, which steps back from the end by the audio's size and
    // would leave the buffer if the file were shorter.
    ASSERT_GT(written.size(), audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), written.end() - static_cast<long>(audio.size())));
    EXPECT_NE(Probe(dir.file("target.mp3")).bValid, 0);
}

TEST(TamID3Tag, WritesNothingWithoutATag) {
    ScratchDir dir;
    const auto audio = mpegtest::SilentStream({10, 3, 128, 44100, false, false}, 50);
    WriteBytes(dir.file("plain.mp3"), audio);
    WriteBytes(dir.file("target.mp3"), audio);
    CTamID3Tag tag;
    tag.LoadMp3(CString(dir.file("plain.mp3")));
    // A source with audio but no tag makes SaveMp3 return 0, and the target must stay as it was,
    // byte for byte.
    EXPECT_EQ(tag.SaveMp3(CString(dir.file("target.mp3")), 1), 0);
    EXPECT_EQ(testsupport::ReadBytes(dir.file("target.mp3")), audio);

    CTamID3Tag missing;
    EXPECT_EQ(missing.LoadMp3(CString(dir.file("nothing-here.mp3"))), 0);
    // A failed load leaves nothing to save, so SaveMp3 reports 0 here as well.
    EXPECT_EQ(missing.SaveMp3(CString(dir.file("target.mp3")), 1), 0);
}

// A raw AAC (ADTS) stream of 40 frames of 300 bytes each (MPEG-4 AAC LC, 44.1 kHz, stereo, no CRC, one raw
// block per frame), whose 20th frame's coded data holds the given bytes 100 bytes in.
std::vector<std::uint8_t> AdtsStream(const std::vector<std::uint8_t>& inFrame20) {
    std::vector<std::uint8_t> adts;
    for (int frame = 0; frame < 40; ++frame) {
        // The ADTS length field counts the 7 header bytes too. Its 13 bits are spread over three
        // header bytes: 307 gives 0x80, 0x26 and 0x7F.
        const int length = 7 + 300;
        const std::uint8_t header[7] = {0xFF,
                                        0xF1,
                                        0x50,
                                        static_cast<std::uint8_t>(0x80 | ((length >> 11) & 0x03)),
                                        static_cast<std::uint8_t>((length >> 3) & 0xFF),
                                        static_cast<std::uint8_t>(((length & 0x07) << 5) | 0x1F),
                                        0xFC};
        adts.insert(adts.end(), header, header + 7);
        // The fill runs from 0x00 to 0x66 and never reaches 0xFF, so no payload contains a false
        // sync unless the caller puts one there.
        std::vector<std::uint8_t> payload(300, static_cast<std::uint8_t>(0x11 * (frame % 7)));
        // Frames count from zero here, so the bytes land at file offset 20 * 307 + 7 + 100 = 6247.
        // At most 200 bytes fit before the payload ends.
        if (frame == 20) std::copy(inFrame20.begin(), inFrame20.end(), payload.begin() + 100);
        adts.insert(adts.end(), payload.begin(), payload.end());
    }
    return adts;
}

// A raw AAC stream whose coded data happens to hold "ID3" followed by what reads as a tag header: the tag
// goes in front of the stream, which follows it byte for byte (the tag used to land on those bytes).
TEST(TamID3Tag, CarriesATagInFrontOfAnAdtsStreamWhateverItsDataHolds) {
    ScratchDir dir;
    // Exactly the ten bytes of an ID3v2.3 header, claiming a 32-byte body. A writer that searches
    // the whole file for "ID3" would take it for an existing tag and overwrite coded data.
    const std::vector<std::uint8_t> adts = AdtsStream({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x20});
    WriteBytes(dir.file("target.aac"), adts);
    WriteBytes(dir.file("source.mp3"), mpegtest::SilentStream({10, 3, 128, 44100, false, false}, 50));
    WriteTags(dir.file("source.mp3"));

    CTamID3Tag tag;
    ASSERT_EQ(tag.LoadMp3(CString(dir.file("source.mp3"))), 1);
    ASSERT_EQ(tag.SaveMp3(CString(dir.file("target.aac")), 1), 1);
    const auto written = testsupport::ReadBytes(dir.file("target.aac"));
    ASSERT_GT(written.size(), adts.size());
    EXPECT_EQ(std::string(written.begin(), written.begin() + 3), "ID3");
    EXPECT_TRUE(std::equal(adts.begin(), adts.end(), written.end() - static_cast<long>(adts.size())))
        << "the stream follows the tag unchanged";
    // The second argument turns off reading of audio properties; only the tag matters here, and
    // the stream is not MPEG layer audio.
    TagLib::MPEG::File back(dir.file("target.aac").c_str(), false);
    ASSERT_TRUE(back.hasID3v2Tag());
    EXPECT_EQ(back.ID3v2Tag()->title().to8Bit(true), "Title \xC3\xA9");
}

// A raw AAC stream with no tag, whose coded data happens to hold a whole ID3v2 tag with a title: that is no
// tag of the file, and nothing is carried from it. A tag at the file's start is read.
TEST(TamID3Tag, ReadsNoTagFromInsideAnAdtsStream) {
    ScratchDir dir;
    // ID3v2.3, size 16 (syncsafe), one TIT2 frame of 6 bytes: Latin-1 "Bogus".
    const std::vector<std::uint8_t> inside = {'I', 'D', '3', 3, 0, 0, 0, 0, 0,   16,  'T', 'I', 'T',
                                              '2', 0,   0,   0, 6, 0, 0, 0, 'B', 'o', 'g', 'u', 's'};
    WriteBytes(dir.file("source.aac"), AdtsStream(inside));
    const auto target = mpegtest::SilentStream({10, 3, 128, 44100, false, false}, 50);
    WriteBytes(dir.file("target.mp3"), target);

    CTamID3Tag tag;
    tag.LoadMp3(CString(dir.file("source.aac")));
    // The result 0 shows that the embedded title was not picked up, and the comparison after it
    // shows that the target was not touched.
    EXPECT_EQ(tag.SaveMp3(CString(dir.file("target.mp3")), 1), 0);
    EXPECT_EQ(testsupport::ReadBytes(dir.file("target.mp3")), target);

    // The same tag in front of the stream is the file's own.
    std::vector<std::uint8_t> tagged = inside;
    const auto stream = AdtsStream({});
    tagged.insert(tagged.end(), stream.begin(), stream.end());
    WriteBytes(dir.file("tagged.aac"), tagged);
    // A fresh object, so the tag saved below can only come from tagged.aac and not from the
    // earlier load.
    CTamID3Tag own;
    own.LoadMp3(CString(dir.file("tagged.aac")));
    ASSERT_EQ(own.SaveMp3(CString(dir.file("target.mp3")), 1), 1);
    TagLib::FileRef ref(dir.file("target.mp3").c_str());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.tag()->title().to8Bit(true), "Bogus");
}

TEST(TamID3Tag, IsTwentyEightBytesWithTheHeaderFirst) {
    // A change to the class that alters its size stops the build here instead of failing at run
    // time.
    static_assert(sizeof(CTamID3Tag) == 28);
    CTamID3Tag tag;
    // Compares plain addresses: the header must sit at offset 0, so a pointer to the tag object is
    // also a pointer to its header.
    EXPECT_EQ(static_cast<void*>(tag.GetMusicHeader()), static_cast<void*>(&tag));
}

TEST(TamID3Tag, CopiesShareTheTagAndAllBytes) {
    ScratchDir dir;
    const auto audio = mpegtest::SilentStream({10, 3, 128, 44100, false, false}, 100);
    WriteBytes(dir.file("source.mp3"), audio);
    WriteBytes(dir.file("target.mp3"), audio);
    WriteTags(dir.file("source.mp3"));

    // Held on the heap so that it can be destroyed before its copies are used.
    auto original = std::make_unique<CTamID3Tag>();
    original->LoadMp3(CString(dir.file("source.mp3")));
    CTamID3Tag assigned;
    assigned.LoadMp3(CString(dir.file("source.mp3")));  // holds a tag of its own that the assignment drops
    assigned = *original;
    // Compares the raw object bytes, any padding included, so assignment has to reproduce the
    // whole object and not just its named members.
    EXPECT_EQ(std::memcmp(&assigned, original.get(), sizeof(CTamID3Tag)), 0);
    CTamID3Tag copied(*original);
    EXPECT_EQ(std::memcmp(&copied, original.get(), sizeof(CTamID3Tag)), 0);
    const CTamID3Tag& same = assigned;  // through a reference, as a self-assignment comes in real code
    assigned = same;
    // Destroys the object the tag came from. The copies must keep the tag alive on their own, or
    // the save below would work on freed memory.
    original.reset();

    EXPECT_EQ(assigned.SaveMp3(CString(dir.file("target.mp3")), 1), 1);
    EXPECT_EQ(copied.GetMusicHeader()->dwDuration, 3u);
}

TEST(Mp3Info, AccessorsAndAssignment) {
    CMp3Info a;
    int tagStandIn = 0;
    int headerStandIn = 0;
    // Only the addresses are compared and nothing is read through them. They point to locals, so
    // CMp3Info must not free what its members point to.
    a.m_pTag = reinterpret_cast<ID3_Tag*>(&tagStandIn);
    a.m_pHeader = &headerStandIn;
    a.m_pReserved = &a;
    CMp3Info b;
    b = a;
    EXPECT_EQ(b.GetID3Tag(), a.m_pTag);
    EXPECT_EQ(b.GetMP3Header(), &headerStandIn);
    // The pointer is copied as it is: b still refers to a, not to itself.
    EXPECT_EQ(b.m_pReserved, &a);
}

// A cut keeps every frame of the source's ID3v2 tag, the picture and the comment's language among them, and
// gets a length frame for its own length instead of the source's.
TEST(TamID3Tag, CarriesPicturesAndLanguagesAndGivesTheNewLength) {
    ScratchDir dir;
    const FrameSpec cbr{10, 3, 128, 44100, false, false};
    // 2297 * 1152 / 44100 is 60.003 s, and the 383 frames of the cut are 10.005 s. The gap is wide
    // enough to tell whose length ends up in the tag.
    WriteBytes(dir.file("source.mp3"), mpegtest::SilentStream(cbr, 2297));  // 60 s
    WriteBytes(dir.file("cut.mp3"), mpegtest::SilentStream(cbr, 383));      // 10 s
    {
        TagLib::MPEG::File file(dir.file("source.mp3").c_str());
        // Passing true creates the tag, since the silent stream has none. The tag takes ownership
        // of the frames added below, so they are not deleted here.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle("Sixty");
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("deu");
        comment->setText("Kommentar");
        tag->addFrame(comment);
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
        picture->setMimeType("image/png");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        // The length is given explicitly: 8 signature bytes and 15 characters make 23, whatever
        // bytes the data contains.
        picture->setPicture(TagLib::ByteVector("\x89PNG\r\n\x1a\n-picture-bytes-", 23));
        tag->addFrame(picture);
        auto* length = new TagLib::ID3v2::TextIdentificationFrame("TLEN", TagLib::String::Latin1);
        // The source's length in milliseconds, which must not survive into the cut.
        length->setText("60000");
        tag->addFrame(length);
        ASSERT_TRUE(file.save());
    }
    CTamID3Tag tag;
    ASSERT_EQ(tag.LoadMp3(CString(dir.file("source.mp3"))), 1);
    EXPECT_EQ(tag.GetTagText("TITLE").ToUtf8(), "Sixty");
    EXPECT_EQ(tag.GetTagText("COMMENT").ToUtf8(), "Kommentar");
    // No album was set in the source, so a missing field has to come back as empty text.
    EXPECT_TRUE(tag.GetTagText("ALBUM").IsEmpty());
    EXPECT_TRUE(tag.HasPicture());
    ASSERT_EQ(tag.SaveMp3(CString(dir.file("cut.mp3")), 1), 1);

    TagLib::MPEG::File cut(dir.file("cut.mp3").c_str());
    ASSERT_TRUE(cut.hasID3v2Tag());
    TagLib::ID3v2::Tag* written = cut.ID3v2Tag();
    EXPECT_EQ(written->title(), "Sixty");
    const auto comments = written->frameList("COMM");
    // Checked before front() is used, which is undefined on an empty list. A count of one also
    // rules out duplicates.
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(static_cast<TagLib::ID3v2::CommentsFrame*>(comments.front())->language(), "deu");
    const auto pictures = written->frameList("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())->picture(),
              TagLib::ByteVector("\x89PNG\r\n\x1a\n-picture-bytes-", 23));
    const auto lengths = written->frameList("TLEN");
    ASSERT_EQ(lengths.size(), 1u);
    // 383 * 1152 / 44100 is 10.005 s. The tolerance of 30 ms is a little more than one frame of
    // 26.1 ms, and far from the source's 60000.
    EXPECT_NEAR(lengths.front()->toString().toInt(), 10005, 30) << "the cut's own length in ms";

    // Saved again over its own tag: the frames replace the old ones, none twice (and, under the leak
    // checker, the old and new frames are all freed).
    ASSERT_EQ(tag.SaveMp3(CString(dir.file("cut.mp3")), 1), 1);
    // Opened anew because cut still holds the tag as it was before the second save.
    TagLib::MPEG::File again(dir.file("cut.mp3").c_str());
    ASSERT_TRUE(again.hasID3v2Tag());
    EXPECT_EQ(again.ID3v2Tag()->frameList("COMM").size(), 1u);
    EXPECT_EQ(again.ID3v2Tag()->frameList("APIC").size(), 1u);
    EXPECT_EQ(again.ID3v2Tag()->frameList("TLEN").size(), 1u);
}

// lame's Info frame records the encoder's delay and padding; the probe gives the length they leave.
TEST(TamID3Tag, GaplessStreamsReportTheirExactLength) {
    ScratchDir dir;
    // 89434 samples, deliberately no multiple of 1152: 77 frames hold 88704 and 78 hold 89856. The
    // exact count therefore cannot come from counting frames; the delay and padding have to be
    // taken off.
    const std::size_t frames = 44100 * 2 + 1234;
    testsupport::WriteTestWav(dir.file("in.wav"), 44100, 2, 16, testsupport::SineTone(44100, 2, frames, 440.0, 0.5));
    // Constant, variable and average bit rate, since the recorded delay and padding must be found
    // in all three kinds of stream.
    for (const std::string options : {"-b 128", "-V 4", "--abr 192"}) {
        ASSERT_EQ(
            std::system(
                ("lame --quiet " + options + " '" + dir.file("in.wav") + "' '" + dir.file("out.mp3") + "'").c_str()),
            0);
        CTamID3Tag tag;
        ASSERT_EQ(tag.LoadMp3(CString(dir.file("out.mp3"))), 1);
        EXPECT_EQ(tag.GetSampleCount(), frames) << options;
        const tamtag::StreamStart start = tamtag::FindStreamStart(dir.file("out.mp3"));
        EXPECT_TRUE(start.headerFrame && start.gapless) << options;
        // The Info frame is an ordinary frame in form but carries no sound, so the audio starts
        // one frame length after it.
        EXPECT_EQ(start.audioStart, start.firstFrame + static_cast<std::uint64_t>(start.head.length));
    }
    // The -t option keeps lame from writing its Info frame, so the encoder's delay and padding are
    // unknown to a reader.
    ASSERT_EQ(
        std::system(("lame --quiet -t -b 128 '" + dir.file("in.wav") + "' '" + dir.file("plain.mp3") + "'").c_str()),
        0);
    CTamID3Tag plain;
    ASSERT_EQ(plain.LoadMp3(CString(dir.file("plain.mp3"))), 1);
    EXPECT_EQ(plain.GetSampleCount(), 0u) << "no Info frame: no exact length";
    // With no header frame to step over, audioStart stays 0.
    EXPECT_EQ(tamtag::FindStreamStart(dir.file("plain.mp3")).audioStart, 0u);
}

}  // namespace
