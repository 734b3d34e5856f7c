// The WAV codec's save of a track list: straight writes, edited timelines, progress and stop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>

#include "WavTestHelpers.h"
#include "codecs/wav/ImportWave.h"
#include "facade/AudioImport.h"

namespace {

using testsupport::Le32;
using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::SineTone;
using testsupport::WriteBytes;
using testsupport::WriteTestWav;
using wavtest::Session;
using wavtest::Shorts;

// Samples of frames [from, to) of an interleaved stream.
std::vector<std::int16_t> Frames(const std::vector<std::int16_t>& s, int channels, std::size_t from, std::size_t to) {
    // Frame numbers become sample indices by multiplying by the channel count, so a stereo cut
    // can't start between left and right: frames 28000 to 98000 are elements 56000 up to, not
    // including, 196000. Both ends must lie within the stream; nothing here checks them.
    return {s.begin() + static_cast<long>(from * channels), s.begin() + static_cast<long>(to * channels)};
}

TEST(WaveSave, WritesTheTracksStraightToTheTarget) {
    ScratchDir dir;
    const auto samples = SineTone(44100, 2, 44100 * 12, 1000, 0.7);
    WriteTestWav(dir.file("in.wav"), 44100, 2, 16, samples);
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    CSoundFileInfo target = s.Target(dir.file("out.wav"));
    CImportWave codec;
    // The route is asserted before saving, so the byte checks below are known to describe the
    // direct write and not a resample that happens to give the same samples.
    ASSERT_EQ(CImportWave::ChooseSaveRoute(s.info, target), CImportWave::SaveRoute::Direct);
    ASSERT_EQ(codec.SaveFile(&s.info, &target, nullptr), 1);
    EXPECT_EQ(target.dwDataSize, samples.size() * 2);
    const auto bytes = ReadBytes(dir.file("out.wav"));
    // A 44-byte header comes before the data. Twelve seconds of stereo are 1058400 samples or
    // 2116800 bytes, so the file holds 2116844 bytes and the RIFF size at offset 4, which leaves
    // out its own first 8 bytes, reads 2116836.
    ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
    EXPECT_EQ(Le32(bytes, 4), 36 + samples.size() * 2);
    EXPECT_EQ(Le32(bytes, 24), 44100u);
    EXPECT_EQ(Le32(bytes, 40), samples.size() * 2);
    EXPECT_EQ(Shorts(bytes, 44), samples);
    // The save leaves no file open per track.
    for (CTrack* t = s.list->GetFirst(); t; t = t->pNext) EXPECT_EQ(t->hReadFile, nullptr);
}

// Builds a track list whose order, lengths and contents all differ from the source, along with the
// sample stream it should stand for, then checks the list first and the saved file second.
TEST(WaveSave, EditedTimelineIsSavedSampleForSample) {
    ScratchDir dir;
    const int rate = 8000, channels = 2;
    // 25 s open as three tracks, covering 0-10, 10-20 and 20-25 s.
    const auto samples = SineTone(rate, channels, rate * 25, 440, 0.5);
    WriteTestWav(dir.file("in.wav"), rate, channels, 16, samples);
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    CTrackList& list = *s.list;
    ASSERT_EQ(list.GetCount(), 3);

    // Cut out 3.5 s .. 12.25 s and keep a copy of that run.
    CTrack* first = nullptr;
    // Splitting at both times leaves 0-3.5, 3.5-10, 10-12.25, 12.25-20 and 20-25 s. The run
    // between the cuts is two tracks because it spans the old boundary at 10 s; first receives the
    // earlier one.
    const int run = list.SplitTrack(3.5, 12.25, &first);
    ASSERT_EQ(run, 2);
    CTrack* last = first->pNext;
    // The copy has to be taken while the run is still linked in the list, since the originals are
    // removed right after. The unique_ptr owns the copied list.
    std::unique_ptr<CTrackList> cut(list.Copy(nullptr, first, last));
    // Fetched before the removals, while last still has its neighbour in this list.
    CTrack* after = last->pNext;
    list.Remove(first);
    list.Remove(last);
    // Put the cut run at the very front, and a copy of the last track after the first remaining one.
    CTrack* firstRemaining = list.GetFirst();
    // Each insert goes to the front, so walking the cut list backwards puts the run back in its
    // original order. The list receives new tracks, and those in cut stay linked there.
    for (CTrack* t = cut->GetLast(); t; t = t->pPrev) list.Insert(nullptr, new CTrack(t));
    // firstRemaining was taken before the front inserts, because GetFirst() now returns the cut
    // run. The copy therefore lands behind the 0-3.5 s track.
    list.Insert(firstRemaining, new CTrack(list.GetLast()));
    list.Add(new CTrack(list.GetLast()));
    // Rewrite one second of the track after the cut with silence in the left channel.
    std::vector<std::int16_t> rewritten = Frames(samples, channels, 12 * rate + rate / 4, 13 * rate + rate / 4);
    // Samples are interleaved, so the even indices of a stereo stream are the left channel.
    for (std::size_t i = 0; i < rewritten.size(); i += 2) rewritten[i] = 0;
    // The split left this track 12.25 to 20 s, which is 7.75 s or 62000 frames. It is shortened to
    // 8000 frames before the rewrite, and Set16PCMData answers in bytes: 8000 frames of 4 bytes
    // are 32000.
    ASSERT_EQ(after->dwFrames, static_cast<DWORD>(rate * 7.75));
    after->dwFrames = rate;  // the rest of it goes
    ASSERT_EQ(after->Set16PCMData(rewritten.data(), 0, rate, 1), static_cast<DWORD>(rate * channels * 2));
    list.GetTotalSampleSize();

    std::vector<std::int16_t> want;
    auto append = [&](const std::vector<std::int16_t>& part) { want.insert(want.end(), part.begin(), part.end()); };
    append(Frames(samples, channels, rate * 3.5, rate * 12.25));  // the cut run, moved to the front
    append(Frames(samples, channels, 0, rate * 3.5));             // what stood before the cut
    append(Frames(samples, channels, rate * 20, rate * 25));      // the copy of the last track
    append(rewritten);                                            // the rewritten second
    append(Frames(samples, channels, rate * 20, rate * 25));      // the last track
    append(Frames(samples, channels, rate * 20, rate * 25));      // and its copy added at the end
    // Checking the edited list before the save separates a wrong edit from a wrong write.
    ASSERT_EQ(wavtest::Timeline(list), want);

    CSoundFileInfo target = s.Target(dir.file("out.wav"));
    // The edited list runs 8.75 + 3.5 + 5 + 1 + 5 + 5 = 28.25 s, or 226000 frames, against 200000
    // in the source. A save bounded by the source's length would lose the end.
    ASSERT_GT(list.dwTotalFrames, target.dwFrames);  // longer than the source: every track is still saved
    ASSERT_NE(s.facade.SaveFile(&s.info, &target, nullptr), 0);
    EXPECT_EQ(target.strFilePath, CString(dir.file("out.wav")));
    const auto bytes = ReadBytes(dir.file("out.wav"));
    EXPECT_EQ(Le32(bytes, 40), want.size() * 2);
    EXPECT_EQ(Shorts(bytes, 44), want);
    // The scratch folder doubles as the temporary folder here, so a leftover temporary output
    // would show up beside the target.
    EXPECT_FALSE(std::filesystem::exists(dir.file("save00.wav")));
}

TEST(WaveSave, ReportsProgressPerTrack) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(8000 * 25, 9));
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    CSoundFileInfo target = s.Target(dir.file("out.wav"));
    // 25 s of mono are 200000 frames. The first message carries that total, and the later ones
    // carry total + 1 with the frames done after each track: 80000, 160000, 200000. The closing
    // message has total + 1 in both places.
    const std::vector<std::pair<WPARAM, LPARAM>> made = {{200000, 0},
                                                         {200001, 80000},
                                                         {200001, 160000},
                                                         {200001, 200000},
                                                         {200001, 200001}};
    // Paced as the decode's (ImportWave.LoadReportsProgressByChunk).
    for (const bool slowHost : {true, false}) {
        SCOPED_TRACE(slowHost ? "slow host" : "quick host");
        RecordingWindow wnd;
        // Using up the pacer's interval inside each message makes the next one due, so the slow
        // host must see the complete sequence. The quick host may miss some and is only checked
        // for a paced selection of it.
        if (slowHost) wnd.onMessage = [](const RecordingWindow::Message&) { testsupport::TakeThePacersInterval(); };
        CImportWave codec;
        ASSERT_EQ(codec.SaveFile(&s.info, &target, &wnd), 1);
        if (slowHost)
            EXPECT_EQ(wavtest::ProgressOf(wnd), made);
        else
            EXPECT_TRUE(testsupport::IsPacedFrom(wavtest::ProgressOf(wnd), made))
                << ::testing::PrintToString(wavtest::ProgressOf(wnd));
    }
}

TEST(WaveSave, RouteFollowsWhatTheTargetChanges) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 2, 16, std::vector<std::int16_t>(8000 * 2, 9));
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    // The first four rows differ from the source in at most one property. The last changes the
    // rate as well as the source format and still expects WriteAndConvert, so the source format
    // outranks the rate.
    const struct {
        const char* what;
        WORD rate, channels, bits;
        DWORD sourceFormat;
        CImportWave::SaveRoute route;
    } cases[] = {
        {"same format", 8000, 2, 16, AF_WAV, CImportWave::SaveRoute::Direct},
        {"other rate", 44100, 2, 16, AF_WAV, CImportWave::SaveRoute::Resample},
        {"other channel count", 8000, 1, 16, AF_WAV, CImportWave::SaveRoute::Resample},
        {"other bit depth", 8000, 2, 24, AF_WAV, CImportWave::SaveRoute::Resample},
        {"other source format", 44100, 2, 16, AF_MP3, CImportWave::SaveRoute::WriteAndConvert},
    };
    for (const auto& c : cases) {
        CSoundFileInfo src = s.info;
        src.dwAudioFormat = c.sourceFormat;
        CSoundFileInfo target = s.Target(dir.file("out.wav"));
        target.wSampleRate = c.rate;
        target.wChannels = c.channels;
        target.wfx.wBitsPerSample = c.bits;
        EXPECT_EQ(CImportWave::ChooseSaveRoute(src, target), c.route) << c.what;
    }
}

TEST(WaveSave, TracksOfAnotherChannelCountAreRefused) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 2, 16, std::vector<std::int16_t>(8000 * 2, 9));
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    // Only the track is altered; the source record and the target still say two channels, so the
    // save has to check the tracks themselves.
    s.list->GetFirst()->dwChannels = 6;  // would read three times the frames' bytes into the save's buffer
    CSoundFileInfo target = s.Target(dir.file("out.wav"));
    CImportWave codec;
    EXPECT_EQ(codec.SaveFile(&s.info, &target, nullptr), 0);
}

TEST(WaveSave, RatesAboveSixteenBitsKeepTheirValue) {
    ScratchDir dir;
    const auto samples = SineTone(96000, 1, 96000, 1000, 0.5);
    WriteTestWav(dir.file("in.wav"), 96000, 1, 16, samples);
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    // 96000 doesn't fit in a WORD: 96000 - 65536 leaves 30464. The track's DWORD keeps the full
    // rate, and the header fields checked below can only be right if the rate comes from there.
    EXPECT_EQ(s.info.wSampleRate, static_cast<WORD>(96000));  // the record keeps the low 16 bits
    EXPECT_EQ(s.list->GetFirst()->dwSampleRate, 96000u);
    CSoundFileInfo target = s.Target(dir.file("out.wav"));
    ASSERT_NE(s.facade.SaveFile(&s.info, &target, nullptr), 0);
    const auto bytes = ReadBytes(dir.file("out.wav"));
    EXPECT_EQ(Le32(bytes, 24), 96000u);
    // Byte rate: 96000 frames of one 2-byte sample.
    EXPECT_EQ(Le32(bytes, 28), 192000u);
    EXPECT_EQ(Shorts(bytes, 44), samples);
}

TEST(WaveSave, PathsWithSpacesAndNonAsciiLetters) {
    ScratchDir dir;
    const std::filesystem::path folder = dir.path() / "a folder ü/temp ğ 音";
    std::filesystem::create_directories(folder);
    const std::string in = (dir.path() / "a folder ü/sön ğ 音.wav").string();
    const std::string out = (dir.path() / "a folder ü/out put é.wav").string();
    // Eleven seconds is one more than a track holds, so the save also crosses a track boundary
    // under these paths.
    const auto samples = SineTone(8000, 2, 8000 * 11, 440, 0.5);
    WriteTestWav(in, 8000, 2, 16, samples);
    Session s;
    ASSERT_TRUE(s.Open(in, folder.string()));
    // The track's file lies in the temporary folder, so its name shows that the non-ASCII folder
    // survived the conversion to CString.
    EXPECT_EQ(s.list->GetFirst()->strFileName, CString((folder / "wav00.tmp").string()));
    CSoundFileInfo target = s.Target(out);
    ASSERT_NE(s.facade.SaveFile(&s.info, &target, nullptr), 0);
    EXPECT_EQ(Shorts(ReadBytes(out), 44), samples);
}

TEST(WaveSave, TemporaryFolderThatCannotTakeTheOutputFailsAndKeepsTheTarget) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(8000, 5));
    Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
    WriteBytes(dir.file("keep.wav"), {1, 2, 3});
    // A regular file in place of a folder: the path exists, but nothing can be created beneath it.
    WriteBytes(dir.file("plain"), {0});
    for (const std::string& temp : {dir.file("missing"), dir.file("plain")}) {
        CSoundFileInfo src = s.info;
        // Only the copied record gets the bad folder. The tracks were opened with a working one,
        // so the source stays readable and the output is what fails.
        src.strTempFolder = CString(temp);
        CSoundFileInfo target = s.Target(dir.file("keep.wav"));
        EXPECT_EQ(s.facade.SaveFile(&src, &target, nullptr), 0) << temp;
        EXPECT_EQ(ReadBytes(dir.file("keep.wav")), (std::vector<std::uint8_t>{1, 2, 3})) << temp;
    }
}

// Runs fn where the target folder cannot be written: in a child without root's rights when run as root
// (root writes anywhere), in this process otherwise. Returns fn's result.
int WithoutRootRights(const std::function<int()>& fn) {
    if (::geteuid() != 0) return fn();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped first, because after setuid the process would no longer have the
        // right to change it. The child leaves through _exit so that it doesn't run the test
        // program's own exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so 101 stands for that and stays apart from
    // fn's results and the 100 for a failed drop of rights.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(WaveSave, TargetFolderThatCannotBeWrittenKeepsTheExistingFile) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "temp");
    std::filesystem::create_directories(dir.path() / "locked");
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(8000, 5));
    WriteBytes(dir.file("locked/out.wav"), {4, 5, 6});
    // Everyone may write the temporary folder; nobody but root may write "locked".
    ::chmod(dir.file("temp").c_str(), 0777);
    ::chmod(dir.file("locked").c_str(), 0555);
    ::chmod(dir.file("locked/out.wav").c_str(), 0666);
    // The file's own mode would allow overwriting it, so the folder's mode is what must stop the
    // save. Assertions made in a forked child don't reach the parent, hence the codes: 0 for a
    // refused save, 10 for a failed open, 11 for a save that reported success.
    const int result = WithoutRootRights([&] {
        Session s;
        if (!s.Open(dir.file("in.wav"), dir.file("temp"))) return 10;
        CSoundFileInfo target = s.Target(dir.file("locked/out.wav"));
        return s.facade.SaveFile(&s.info, &target, nullptr) == 0 ? 0 : 11;
    });
    ::chmod(dir.file("locked").c_str(), 0755);
    if (result == 10) GTEST_SKIP() << "the scratch folder cannot be reached without root's rights";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(dir.file("locked/out.wav")), (std::vector<std::uint8_t>{4, 5, 6}));
    // The failure comes at the target, and the temporary output must be cleaned up even then.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp/save00.wav")));
}

}  // namespace
