// Tracks: file layout, sample reads and rewrites in every form, the cache and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Files.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Little-endian bytes of 16-bit samples.
std::vector<std::uint8_t> Bytes16(const std::vector<std::int16_t>& samples) {
    // The vector grows two bytes per sample with the low byte first, so its size is twice the
    // sample count. It is both the file content written for tests and the expected content after a
    // rewrite.
    std::vector<std::uint8_t> out;
    for (const std::int16_t s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        // The cast to an unsigned type comes before the shift, so no sign bits are shifted in. For
        // example -2 is 0xFFFE and gives the bytes FE, FF.
        out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
    }
    return out;
}

// Sample c of frame f of the test files: distinct everywhere, negative for odd channels.
std::int16_t SampleAt(int f, int c) { return static_cast<std::int16_t>(c % 2 ? -(f * 10 + c) : f * 10 + c); }

// Frames form the outer loop, so the channels of one frame lie next to each other. Two frames of
// two channels give 0, -1, 10, -11.
std::vector<std::int16_t> Interleaved(int frames, int channels) {
    std::vector<std::int16_t> out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) out.push_back(SampleAt(f, c));
    return out;
}

// A track over a file of `frames` frames, optionally behind a 44-byte block of 0x55 bytes.
CTrack FileTrack(const std::string& path, int frames, int channels, DWORD offset) {
    // With an offset of 0 this is empty and the samples start at byte 0. Otherwise the 0x55 filler
    // would show up as samples of 0x5555 if a read forgot the offset.
    std::vector<std::uint8_t> bytes(offset, 0x55);
    const auto data = Bytes16(Interleaved(frames, channels));
    bytes.insert(bytes.end(), data.begin(), data.end());
    WriteBytes(path, bytes);
    CTrack track(nullptr, CString());
    track.strFileName = CString(path);
    track.dwChannels = static_cast<DWORD>(channels);
    // Both counts start out equal, so the track covers its whole file. Tests then change
    // dwStartFrame and dwFrames to make the track a window, while dwFileFrames keeps telling how
    // much the file holds.
    track.dwFrames = track.dwFileFrames = static_cast<DWORD>(frames);
    track.dwSampleRate = 8000;
    track.dwDataOffset = offset;
    return track;
}

// count is in samples, not frames or bytes, and p must have count * 2 readable bytes. Copying with
// memcpy avoids reading a byte buffer through a short pointer.
std::vector<std::int16_t> AsShorts(const BYTE* p, std::size_t count) {
    std::vector<std::int16_t> out(count);
    std::memcpy(out.data(), p, count * 2);
    return out;
}

// The record's 1234 frames must land in both dwFrames and dwFileFrames with a start of 0, so a new
// track covers its file in full. Nothing is opened or cached by construction.
TEST(Track, RecordConstructorTakesTheRecordsStream) {
    CSoundFileInfo info;
    info.wChannels = 1;
    info.wSampleRate = 22050;
    info.dwFrames = 1234;
    CTrack track(&info, CString(u"/tmp/x/wav00.tmp"));
    EXPECT_EQ(track.strFileName, CString(u"/tmp/x/wav00.tmp"));
    EXPECT_EQ(track.dwChannels, 1u);
    EXPECT_EQ(track.dwSampleRate, 22050u);
    EXPECT_EQ(track.dwFrames, 1234u);
    EXPECT_EQ(track.dwFileFrames, 1234u);
    EXPECT_EQ(track.dwStartFrame, 0u);
    EXPECT_EQ(track.dwDataOffset, 0u);
    EXPECT_EQ(track.pNext, nullptr);
    EXPECT_EQ(track.hReadFile, nullptr);
    EXPECT_EQ(track.pCache, nullptr);

    // Without a record the name passed along is dropped too, and the track stays empty. FileTrack
    // and other tests build on this blank state and fill in the fields by hand.
    CTrack empty(nullptr, CString(u"ignored"));
    EXPECT_TRUE(empty.strFileName.IsEmpty());
    EXPECT_EQ(empty.dwChannels, 0u);
    EXPECT_EQ(empty.dwFrames, 0u);
}

TEST(Track, CopiesShareTheFileButNotHandleCacheOrLinks) {
    ScratchDir dir;
    CTrack source = FileTrack(dir.file("a.raw"), 10, 2, 44);
    source.dwStartFrame = 3;
    source.dwReserved = 9;
    CTrack neighbour(nullptr, CString());
    source.pNext = &neighbour;
    BYTE* block = nullptr;
    // The source has to own a cache and an open handle before it is copied. Without these reads
    // the null checks on the copies would pass even if the pointers were copied over.
    ASSERT_GT(source.Get16PCMData(&block), 0u);
    std::vector<BYTE> buf(40);
    source.Get16PCMSamples(buf.data(), 0, 1);
    ASSERT_NE(source.hReadFile, nullptr);

    // Construction from a pointer and plain copy construction must agree: the position, offset and
    // reserved value come along, while the link, handle and cache start out null.
    for (const CTrack& copy : {CTrack(&source), CTrack(source)}) {
        EXPECT_EQ(copy.strFileName, source.strFileName);
        EXPECT_EQ(copy.dwStartFrame, 3u);
        EXPECT_EQ(copy.dwDataOffset, 44u);
        EXPECT_EQ(copy.dwReserved, 9u);
        EXPECT_EQ(copy.dwFrames, 10u);
        EXPECT_EQ(copy.pNext, nullptr);
        EXPECT_EQ(copy.hReadFile, nullptr);
        EXPECT_EQ(copy.pCache, nullptr);
    }
    // neighbour is declared after source and so is destroyed first. Clearing the link keeps source
    // from holding a dangling pointer when its own turn comes.
    source.pNext = nullptr;
}

TEST(Track, AssignmentKeepsTheTargetsLinksAndDropsItsCache) {
    ScratchDir dir;
    CTrack a = FileTrack(dir.file("a.raw"), 4, 1, 0);
    CTrack b = FileTrack(dir.file("b.raw"), 8, 2, 44);
    CTrack neighbour(nullptr, CString());
    a.pNext = &neighbour;
    BYTE* block = nullptr;
    // This fills the cache of a with the four mono frames of a.raw. If the assignment kept that
    // block, the read after it would deliver samples of the wrong file.
    a.Get16PCMData(&block);
    a = b;
    EXPECT_EQ(a.pNext, &neighbour);
    EXPECT_EQ(a.pCache, nullptr);
    EXPECT_EQ(a.strFileName, b.strFileName);
    EXPECT_EQ(a.dwFrames, 8u);
    // 8 frames of 2 channels at 2 bytes are 32 bytes. The samples match only if the 44-byte offset
    // of b was assigned along with its file name.
    EXPECT_EQ(a.Get16PCMData(&block), 8u * 2 * 2);
    EXPECT_EQ(AsShorts(block, 16), Interleaved(8, 2));
    a.pNext = nullptr;
}

TEST(Track, SubRangeRoundsTimesToFramesOfTheFile) {
    struct Case {
        DWORD start, frames;
        double from, to;
        DWORD wantStart, wantFrames;
    };
    // In the first row 1.0 s is frame 44100, which leaves 132300 - 44100 = 88200 frames. In the
    // third, 0.25 s is 11025 frames, added to the start at 44100 for 55125 and taken from 88200
    // for 77175. In the last, 2.6 frames round to 3.
    const Case cases[] = {
        {0, 132300, 1.0, 0.0, 44100, 88200},  // to 0.0 means the source's end
        {0, 132300, 0.5, 1.5, 22050, 44100},
        {44100, 88200, 0.25, 0.0, 55125, 77175},  // times are relative to the source's own start
        {0, 132300, 0.0, 2.6 / 44100.0, 0, 3},    // to the nearest frame
    };
    for (const Case& c : cases) {
        CTrack source(nullptr, CString());
        source.dwSampleRate = 44100;
        source.dwChannels = 2;
        source.dwStartFrame = c.start;
        source.dwFrames = c.frames;
        source.dwFileFrames = 400000;
        // The track has no file name, as only the frame arithmetic is under test. dwFileFrames
        // must stay at the file's full length and not shrink to the part, since whole-track reads
        // use it as their limit.
        CTrack part(&source, c.from, c.to);
        EXPECT_EQ(part.dwStartFrame, c.wantStart) << c.from << " " << c.to;
        EXPECT_EQ(part.dwFrames, c.wantFrames) << c.from << " " << c.to;
        EXPECT_EQ(part.dwFileFrames, 400000u);
        EXPECT_EQ(part.dwChannels, 2u);
    }
}

TEST(Track, SampleConversions) {
    // The bytes are little-endian, so these are -32768, 32767 and 1. Dividing by 32768 makes the
    // minimum exactly -1.0, while the maximum stays just below 1.0.
    const BYTE minimum[] = {0x00, 0x80}, maximum[] = {0xFF, 0x7F}, one[] = {0x01, 0x00};
    EXPECT_EQ(CTrack::ShortToFloat(minimum), -1.0f);
    EXPECT_EQ(CTrack::ShortToFloat(maximum), 32767.0f / 32768.0f);
    EXPECT_EQ(CTrack::ShortToFloat(one), 1.0f / 32768.0f);

    // Scaling is by 32768 and the fraction is cut off toward zero: 0.99999 gives 32767.67 and
    // becomes 32767, and -0.00002 gives -0.66 and becomes 0. An input of 1.0 scales to 32768, one
    // more than a short holds, and comes out as -32768.
    const struct {
        float x;
        short want;
    } cases[] = {{-1.0f, -32768}, {0.99999f, 32767}, {0.5f, 16384}, {-0.00002f, 0}, {0.00004f, 1}, {1.0f, -32768}};
    for (const auto& c : cases) EXPECT_EQ(CTrack::FloatToShort(c.x), c.want) << c.x;
}

TEST(Track, RangedReadsAreClampedToTheTrack) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("t.raw"), 20, 2, 0);
    std::vector<BYTE> buf(100 * 4 * 2, 0xEE);
    // Frame 19 is the last of 20, so a request for 10 frames delivers one. The return value counts
    // frames, and that one stereo frame fills 4 bytes, which makes buf[4] the first byte that must
    // keep its 0xEE.
    EXPECT_EQ(track.Get16PCMSamples(buf.data(), 19, 10), 1u);
    EXPECT_EQ(AsShorts(buf.data(), 2), (std::vector<std::int16_t>{SampleAt(19, 0), SampleAt(19, 1)}));
    EXPECT_EQ(buf[4], 0xEE);  // nothing past the delivered frame is touched
    // The count follows the track's frames, not the file's size. The file has 80 bytes, and frame
    // 19 read as floats would start at byte 152, yet one frame is still reported.
    EXPECT_EQ(track.GetPCMSamples(buf.data(), 19, 10), 1u);
    EXPECT_EQ(track.Get16PCMSamples(buf.data(), 20, 1), 0u);
    EXPECT_EQ(track.Get16PCMSamples(buf.data(), 0, 0), 0u);
}

TEST(Track, SixteenBitReadsStartBehindTheHeader) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("t.raw"), 30, 2, 44);
    track.dwStartFrame = 5;
    track.dwFrames = 10;
    std::vector<BYTE> buf(3 * 4);
    // Positions are relative to the track's start: 5 + 2 is frame 7 of the file, which lies at
    // byte 44 + 7 * 4 = 72. The read covers frames 7 to 9.
    ASSERT_EQ(track.Get16PCMSamples(buf.data(), 2, 3), 3u);
    std::vector<std::int16_t> want;
    for (int f = 7; f < 10; ++f) want.insert(want.end(), {SampleAt(f, 0), SampleAt(f, 1)});
    EXPECT_EQ(AsShorts(buf.data(), 6), want);
    // The handle stays open for the next read.
    EXPECT_NE(track.hReadFile, nullptr);

    BYTE* block = nullptr;
    // The whole-track getter returns bytes rather than frames, here 10 frames of 4 bytes. It
    // delivers frames 5 to 14 of the file, whatever range was read before.
    ASSERT_EQ(track.Get16PCMData(&block), 10u * 4);
    want.clear();
    for (int f = 5; f < 15; ++f) want.insert(want.end(), {SampleAt(f, 0), SampleAt(f, 1)});
    EXPECT_EQ(AsShorts(block, 20), want);
}

TEST(Track, FloatReadsIgnoreTheDataOffset) {
    ScratchDir dir;
    std::vector<float> floats = {0.5f, -0.25f, 0.125f, 1.0f / 3, -0.75f, 0.0f};
    std::vector<std::uint8_t> bytes(floats.size() * 4);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    WriteBytes(dir.file("f.raw"), bytes);
    CTrack track(nullptr, CString());
    track.strFileName = CString(dir.file("f.raw"));
    track.dwChannels = 2;
    track.dwFrames = track.dwFileFrames = 3;
    track.dwSampleRate = 8000;
    // The file has no header, but the track claims one. Start frame 1 is byte 8, where 0.125 lies.
    // If the offset were added, the read would begin at byte 52 of a 24-byte file and find
    // nothing.
    track.dwDataOffset = 44;
    track.dwStartFrame = 1;
    track.dwFrames = 2;
    std::vector<float> got(4);
    ASSERT_EQ(track.GetPCMSamples(reinterpret_cast<BYTE*>(got.data()), 0, 2), 2u);
    EXPECT_EQ(got, (std::vector<float>{0.125f, 1.0f / 3, -0.75f, 0.0f}));
}

TEST(Track, MissingFileGivesZeros) {
    ScratchDir dir;
    CTrack track(nullptr, CString());
    track.strFileName = CString(dir.file("gone.raw"));
    track.dwChannels = 2;
    track.dwFrames = track.dwFileFrames = 4;
    // The filler differs from zero, so the check below proves that the read wrote the zeros
    // itself. The 16 bytes are 4 frames of 2 channels at 2 bytes.
    std::vector<BYTE> buf(16, 0xAB);
    EXPECT_EQ(track.Get16PCMSamples(buf.data(), 0, 4), 4u);
    EXPECT_EQ(buf, std::vector<BYTE>(16, 0));
    BYTE* block = nullptr;
    // Unlike the ranged read, which reports all 4 frames as delivered, the whole-track read
    // reports 0 bytes for a missing file. A caller therefore can't take a non-null block as a sign
    // of success.
    EXPECT_EQ(track.Get16PCMData(&block), 0u);
    ASSERT_NE(block, nullptr);  // the zeroed block is kept as the cache
    EXPECT_EQ(block, track.pCache);
    EXPECT_EQ(block[0], 0);
}

// Every getter tells whether the file delivered what it reported: a missing file and a file cut shorter
// than the track are short reads; the zeros stand in for the frames the file lacks.
TEST(Track, GettersTellAShortRead) {
    enum class FileState { Whole, Truncated, Missing };
    struct Case {
        const char* name;
        FileState state;
        bool complete;
    };
    const Case cases[] = {
        {"whole file", FileState::Whole, true},
        {"file cut short", FileState::Truncated, false},
        {"file deleted", FileState::Missing, false},
    };
    using Getter = std::function<void(CTrack&)>;
    // The getters differ in signature and in the buffer they need, so each is wrapped to take just
    // a track. That lets the same three file states run against all four.
    const std::pair<const char*, Getter> getters[] = {
        {"Get16PCMSamples",
         [](CTrack& t) {
             std::vector<BYTE> b(8 * 2 * 2);
             t.Get16PCMSamples(b.data(), 0, 8);
         }},
        {"GetPCMSamples",
         [](CTrack& t) {
             // Float frames take 8 bytes here and ignore the data offset, so this reads the first
             // 32 bytes of the file. They lie within the whole file of 44 + 32 = 76 bytes, but not
             // within one cut to 24.
             std::vector<BYTE> b(4 * 2 * 4);
             t.GetPCMSamples(b.data(), 0, 4);
         }},
        {"Get16PCMMonoSamples",
         [](CTrack& t) {
             // One channel is delivered, so 8 frames need 16 bytes although the file is stereo.
             std::vector<BYTE> b(8 * 2);
             t.Get16PCMMonoSamples(b.data(), 0, 8);
         }},
        {"Get16PCMData",
         [](CTrack& t) {
             BYTE* p = nullptr;
             t.Get16PCMData(&p);
         }},
    };
    for (const Case& c : cases) {
        for (const auto& [getterName, get] : getters) {
            SCOPED_TRACE(std::string(c.name) + ", " + getterName);
            // Each pair of state and getter gets a fresh folder and track, because a cache or flag
            // left by an earlier read would change the outcome.
            ScratchDir dir;
            const std::string path = dir.file("t.raw");
            CTrack track = FileTrack(path, 8, 2, 44);
            // 24 bytes is less than the 44-byte offset, so the 16-bit getters start past the end
            // of the file, while the float getter still finds part of its data.
            if (c.state == FileState::Truncated) std::filesystem::resize_file(path, 24);
            if (c.state == FileState::Missing) std::filesystem::remove(path);
            // A track that has not been read yet counts as complete, so FALSE after the getter
            // must come from that getter.
            EXPECT_TRUE(track.LastReadComplete());
            get(track);
            EXPECT_EQ(track.LastReadComplete() != FALSE, c.complete);
        }
    }
    // The cache keeps telling how it was filled.
    ScratchDir dir;
    CTrack gone = FileTrack(dir.file("gone.raw"), 4, 1, 0);
    std::filesystem::remove(dir.file("gone.raw"));
    BYTE* block = nullptr;
    gone.Get16PCMData(&block);
    std::vector<BYTE> b(8);
    // A read of zero frames lacks nothing and sets the flag back to complete. The next
    // Get16PCMData is answered from the cache and must bring back the FALSE of the read that
    // filled it.
    gone.Get16PCMSamples(b.data(), 0, 0);
    EXPECT_TRUE(gone.LastReadComplete());
    gone.Get16PCMData(&block);
    EXPECT_FALSE(gone.LastReadComplete());
}

TEST(Track, WholeTrackCacheIgnoresAChangedFile) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("t.raw"), 6, 1, 0);
    BYTE* first = nullptr;
    ASSERT_EQ(track.Get16PCMData(&first), 12u);
    // The new content has the same length as the old, so the byte count can't reveal which version
    // was delivered. The samples and the block's address have to.
    WriteBytes(dir.file("t.raw"), std::vector<std::uint8_t>(12, 0x11));
    BYTE* second = nullptr;
    ASSERT_EQ(track.Get16PCMData(&second), 12u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(AsShorts(second, 6), Interleaved(6, 1));
    // The float getter returns the same block; its count never passes what the block holds.
    BYTE* asFloat = nullptr;
    // Six mono frames would need 24 bytes as floats, but the cached 16-bit block has 12, and 12 is
    // what the getter reports.
    EXPECT_EQ(track.GetPCMData(&asFloat), 12u);
    EXPECT_EQ(asFloat, first);
    // Dropping the cache is what makes a changed file visible again. The block must be fetched
    // anew afterwards, because the earlier pointers referred to the cache just dropped.
    track.ClearPCMData();
    EXPECT_EQ(track.pCache, nullptr);
    ASSERT_EQ(track.Get16PCMData(&first), 12u);
    EXPECT_EQ(first[0], 0x11);
}

TEST(Track, WholeTrackReadStopsAtTheFilesFrames) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("t.raw"), 10, 2, 0);
    track.dwStartFrame = 6;
    track.dwFrames = 10;  // runs past the 10 frames of the file
    BYTE* block = nullptr;
    // Starting at frame 6 of 10 leaves 4 frames of 4 bytes, although dwFrames asks for 10. The
    // limit comes from dwFileFrames.
    ASSERT_EQ(track.Get16PCMData(&block), 4u * 4);
    EXPECT_EQ(track.Get16PCMData(&block), 4u * 4);  // from the cache, still within the block

    CTrack past = FileTrack(dir.file("u.raw"), 10, 2, 0);
    past.dwStartFrame = 10;
    // The address serves as a recognisable non-null value and is never read through. When the
    // start lies at the end of the file, the getter must return 0 and leave the caller's pointer
    // alone, unlike with a missing file, where a zeroed block is handed out.
    BYTE* untouched = reinterpret_cast<BYTE*>(&past);
    EXPECT_EQ(past.Get16PCMData(&untouched), 0u);
    EXPECT_EQ(untouched, reinterpret_cast<BYTE*>(&past));
}

TEST(Track, MonoReadDeliversTheFirstChannel) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("t.raw"), 50000, 3, 44);
    track.dwStartFrame = 7;
    track.dwFrames = 40000;
    // There is room for 40000 mono samples plus 4 spare bytes. The filler shows whether the short
    // read below writes past its 10 samples, which end at byte 20.
    std::vector<BYTE> buf(40000 * 2 + 4, 0xEE);
    ASSERT_EQ(track.Get16PCMMonoSamples(buf.data(), 39990, 100), 10u);
    std::vector<std::int16_t> want;
    // The values exceed 16 bits and wrap: frame 39997 gives 399970, stored as 6754. The file was
    // written with the same function, so both sides wrap alike.
    for (int f = 7 + 39990; f < 7 + 40000; ++f) want.push_back(SampleAt(f, 0));
    EXPECT_EQ(AsShorts(buf.data(), 10), want);
    EXPECT_EQ(buf[20], 0xEE);
    // A read across many internal blocks.
    ASSERT_EQ(track.Get16PCMMonoSamples(buf.data(), 0, 40000), 40000u);
    const auto all = AsShorts(buf.data(), 40000);
    // Every 997th sample is compared, the last of them at 39880, so the final sample gets its own
    // check.
    for (int i = 0; i < 40000; i += 997) ASSERT_EQ(all[i], SampleAt(7 + i, 0)) << i;
    EXPECT_EQ(all[39999], SampleAt(7 + 39999, 0));
}

TEST(Track, SettersWriteANewFileBesideTheOldOne) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("old.raw"), 10, 2, 44);
    std::vector<BYTE> buf(8);
    // This opens a handle on the old file. The setter has to give it up, or later reads would go
    // on reading the old samples.
    track.Get16PCMSamples(buf.data(), 0, 1);
    const std::vector<std::int16_t> samples = {1, -2, 3, -4, 5, -6};
    // The arguments after the data are the start frame, the frame count and the create-new flag.
    // The result is in bytes, 3 frames of 4, and the start frame is stored in the track as given.
    ASSERT_EQ(track.Set16PCMData(samples.data(), 5, 3, 1), 12u);
    EXPECT_EQ(track.hReadFile, nullptr);
    EXPECT_EQ(track.strFileName, CString(dir.file("wav00.tmp")));
    EXPECT_EQ(track.dwFrames, 3u);
    EXPECT_EQ(track.dwFileFrames, 3u);
    EXPECT_EQ(track.dwStartFrame, 5u);
    EXPECT_EQ(track.dwDataOffset, 0u);
    EXPECT_EQ(ReadBytes(dir.file("wav00.tmp")), Bytes16(samples));
    EXPECT_TRUE(std::filesystem::exists(dir.file("old.raw")));

    const std::vector<float> floats = {0.5f, -0.5f, 0.25f, -0.25f};
    track.dwStartFrame = 0;
    ASSERT_EQ(track.SetPCMData(floats.data(), 0, 2, 1), 16u);
    // wav00.tmp now exists in the folder, so the next rewrite takes the next number instead of
    // overwriting it.
    EXPECT_EQ(track.strFileName, CString(dir.file("wav01.tmp")));
    std::vector<float> back(4);
    ASSERT_EQ(track.GetPCMSamples(reinterpret_cast<BYTE*>(back.data()), 0, 2), 2u);
    EXPECT_EQ(back, floats);
}

TEST(Track, SetterWithoutCreateNewWritesNothing) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("old.raw"), 10, 2, 0);
    std::vector<BYTE> buf(8);
    track.Get16PCMSamples(buf.data(), 0, 1);
    // 20 samples are 10 stereo frames of 16 bits. The same 40 bytes serve as 5 stereo frames of
    // floats in the second call.
    const std::vector<std::int16_t> samples(20, 7);
    const auto before = ReadBytes(dir.file("old.raw"));
    EXPECT_EQ(track.Set16PCMData(samples.data(), 0, 10, 0), 0u);
    EXPECT_EQ(track.SetPCMData(reinterpret_cast<const float*>(samples.data()), 0, 5, 0), 0u);
    // Even a setter that refuses to write closes the read handle. The track stays usable, since
    // its file name and the file are unchanged.
    EXPECT_EQ(track.hReadFile, nullptr);
    EXPECT_EQ(track.strFileName, CString(dir.file("old.raw")));
    EXPECT_EQ(ReadBytes(dir.file("old.raw")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("wav00.tmp")));
}

TEST(Track, SetterThatCannotWriteLeavesTheTrackAsItWas) {
    ScratchDir dir;
    const std::vector<std::int16_t> samples(8, 3);
    struct Case {
        const char* what;
        CString name;
        // Tells whether GetFolderOfPath finds a non-empty folder in the name. Staging channel 0
        // needs just that, so it returns 2 even where the folder doesn't exist on disk.
        bool hasFolder;
    };
    const Case cases[] = {
        {"missing folder", CString(dir.file("no/such/old.raw")), true},
        {"no folder part", CString(u"old.raw"), false},
        {"folder is the root slash", CString(u"/old.raw"), false},
    };
    for (const Case& c : cases) {
        CTrack track(nullptr, CString());
        track.strFileName = c.name;
        track.dwChannels = 2;
        // The 9 frames and the start at 1 differ from the 4 and 0 passed to the setters, so a
        // setter that stored its arguments before failing would be noticed.
        track.dwFrames = track.dwFileFrames = 9;
        track.dwStartFrame = 1;
        EXPECT_EQ(track.Set16PCMData(samples.data(), 0, 4, 1), 0u) << c.what;
        // Channel 0 only stages its samples; the file is made with the last channel.
        EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 4, 0), c.hasFolder ? 2u : 0u) << c.what;
        // This fails for two reasons: with a missing folder the file can't be created, and in the
        // other two cases no channel 0 was staged.
        EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 4, 1), 0u) << c.what;
        EXPECT_EQ(track.strFileName, c.name) << c.what;
        EXPECT_EQ(track.dwFrames, 9u) << c.what;
        EXPECT_EQ(track.dwStartFrame, 1u) << c.what;
    }
}

TEST(Track, PerChannelSetsBuildOneInterleavedFile) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("old.raw"), 10, 2, 44);
    const std::vector<std::int16_t> left = {1, 2, 3}, right = {-1, -2, -3};
    // Staging returns the size of one sample, 2 bytes here and 4 for floats, as a mere sign of
    // success. The last channel returns the size of the whole file, 3 * 2 * 2 = 12.
    EXPECT_EQ(track.SetMono16PCMData(left.data(), 4, 3, 0), 2u);
    // The new name is picked with channel 0 but kept apart, so the track goes on reading its old
    // file until the last channel is in.
    EXPECT_EQ(track.strPendingFileName, CString(dir.file("wav00.tmp")));
    EXPECT_EQ(track.strFileName, CString(dir.file("old.raw")));
    EXPECT_EQ(track.SetMono16PCMData(right.data(), 4, 3, 1), 12u);
    EXPECT_EQ(track.strFileName, CString(dir.file("wav00.tmp")));
    EXPECT_EQ(track.pCache, nullptr);
    EXPECT_EQ(track.dwStartFrame, 4u);
    EXPECT_EQ(track.dwFrames, 3u);
    EXPECT_EQ(track.dwDataOffset, 0u);
    EXPECT_EQ(ReadBytes(dir.file("wav00.tmp")), Bytes16({1, -1, 2, -2, 3, -3}));

    const std::vector<float> a = {0.5f, 0.25f}, b = {-0.5f, -0.25f};
    EXPECT_EQ(track.SetMonoPCMData(a.data(), 0, 2, 0), 4u);
    EXPECT_EQ(track.SetMonoPCMData(b.data(), 0, 2, 1), 16u);
    std::vector<float> back(4);
    track.GetPCMSamples(reinterpret_cast<BYTE*>(back.data()), 0, 2);
    EXPECT_EQ(back, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
}

TEST(Track, PerChannelSetsOutOfOrderAreRefused) {
    ScratchDir dir;
    CTrack track = FileTrack(dir.file("old.raw"), 10, 2, 0);
    const std::vector<std::int16_t> samples(100, 5);
    EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 3, 1), 0u);  // no channel 0 first
    EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 3, 2), 0u);  // past the last channel
    EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 3, -1), 0u);
    ASSERT_EQ(track.SetMono16PCMData(samples.data(), 0, 3, 0), 2u);
    // A refused call must not discard the staged channel 0. The matching call further down still
    // succeeds without staging it again.
    EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 50, 1), 0u);  // another count than channel 0's
    EXPECT_EQ(track.SetMonoPCMData(reinterpret_cast<const float*>(samples.data()), 0, 3, 1), 0u);  // other kind
    EXPECT_EQ(track.SetMono16PCMData(samples.data(), 0, 3, 1), 12u);
    EXPECT_EQ(track.strFileName, CString(dir.file("wav00.tmp")));
}

TEST(Track, FolderOfPath) {
    // The cut is at the last separator of either kind, so the mixed path loses just its backslash
    // part. A separator at the very start gives an empty folder, the same as none, which is why
    // the setters refuse a file directly under the root.
    const struct {
        const char16_t* path;
        const char16_t* folder;
    } cases[] = {
        {u"/tmp/a/wav00.tmp", u"/tmp/a"},
        {u"C:\\temp\\wav00.tmp", u"C:\\temp"},
        {u"/tmp/a\\b", u"/tmp/a"},
        {u"\\only", u""},
        {u"/only", u""},
        {u"name", u""},
        {u"", u""},
        {u"rel/dir/x", u"rel/dir"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFolderOfPath(CString(c.path)), CString(c.folder)) << CString(c.path).ToUtf8();
}

}  // namespace
