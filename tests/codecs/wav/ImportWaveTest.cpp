// The WAV codec's probe and its load into 10-second track files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "WavTestHelpers.h"
#include "codecs/wav/ImportWave.h"
#include "support/MediaTools.h"

namespace {

using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::SineTone;
using testsupport::WriteBytes;
using testsupport::WriteTestWav;

// What a load leaves behind. A failed probe leaves result at 0 and list null; after a load, list
// owns the tracks while info.pTrackList still points at the same object.
struct Loaded {
    int result = 0;
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> list;
};

// Probes and loads a file with a fresh codec object, as the facade does.
std::unique_ptr<Loaded> Load(const std::string& path, const std::string& temp, CWnd* wnd = nullptr) {
    auto out = std::make_unique<Loaded>();
    out->info.strFilePath = CString(path);
    out->info.strTempFolder = CString(temp);
    CImportWave codec;
    // The load is skipped after a failed probe, so result 0 can come from either step.
    if (codec.OpenFile(CString(path), &out->info) != 1) return out;
    out->result = codec.GetPCMData(&out->info, wnd, 1);
    // Taken over whatever the load returned, so a list made before a failure is freed as well.
    out->list.reset(out->info.pTrackList);
    return out;
}

// The four cases mix widths and channel counts so that each derived field has to be computed. The
// block is channels times bytes per sample, as in 2 * 24 / 8 = 6, and the duration is whole
// seconds rounded down: 72000 frames at 48000 Hz give 1, and 7999 at 8000 Hz give 0.
TEST(ImportWave, ProbeDescribesTheStoredFormat) {
    ScratchDir dir;
    struct Case {
        int rate, channels, bits;
        std::size_t frames;
        WORD blockAlign;
        DWORD duration;
    };
    const Case cases[] = {
        {44100, 2, 16, 441000, 4, 10},
        {48000, 1, 24, 72000, 3, 1},
        {8000, 1, 8, 7999, 1, 0},
        {22050, 2, 24, 22050, 6, 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("p.wav");
        WriteTestWav(path, c.rate, c.channels, c.bits, std::vector<std::int16_t>(c.frames * c.channels, 100));
        CImportWave codec;
        CSoundFileInfo info;
        // A value other than zero beforehand, so that the zero expected below shows the probe
        // wrote the field.
        info.dwReserved2 = 5;
        ASSERT_EQ(codec.OpenFile(CString(path), &info), 1) << c.bits;
        EXPECT_EQ(info.dwAudioFormat, AF_WAV);
        EXPECT_EQ(info.wfx.wFormatTag, 1);
        EXPECT_EQ(info.wfx.nChannels, c.channels);
        EXPECT_EQ(info.wfx.nSamplesPerSec, static_cast<DWORD>(c.rate));
        EXPECT_EQ(info.wfx.nBlockAlign, c.blockAlign);
        EXPECT_EQ(info.wfx.nAvgBytesPerSec, static_cast<DWORD>(c.blockAlign * c.rate));
        EXPECT_EQ(info.wfx.wBitsPerSample, c.bits);
        EXPECT_EQ(info.wChannels, c.channels);
        EXPECT_EQ(info.wSampleRate, c.rate);
        EXPECT_EQ(info.dwFrames, c.frames);
        EXPECT_EQ(info.dwDuration, c.duration);
        EXPECT_EQ(info.dwDataSize, c.frames * c.blockAlign);
        EXPECT_EQ(info.dwReserved2, 0u);
    }
}

TEST(ImportWave, LoadsTwentyFiveSecondsIntoThreeTenSecondTracks) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "temp");
    const auto samples = SineTone(44100, 2, 44100 * 25, 440, 0.5);
    WriteTestWav(dir.file("in.wav"), 44100, 2, 16, samples);
    const auto loaded = Load(dir.file("in.wav"), dir.file("temp"));
    ASSERT_EQ(loaded->result, 1);
    ASSERT_NE(loaded->list, nullptr);
    ASSERT_EQ(loaded->list->GetCount(), 3);
    // 25 seconds are 1102500 frames: two full tracks of 441000 and the 220500 that remain.
    const DWORD frames[] = {441000, 441000, 220500};
    int i = 0;
    // The count asserted above keeps i inside frames; the file names are numbered from 00 in list
    // order.
    for (CTrack* t = loaded->list->GetFirst(); t; t = t->pNext, ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "wav%02d.tmp", i);
        EXPECT_EQ(t->strFileName, CString(dir.file("temp/" + std::string(name))));
        EXPECT_EQ(t->dwFrames, frames[i]);
        EXPECT_EQ(t->dwFileFrames, frames[i]);
        EXPECT_EQ(t->dwStartFrame, 0u);
        EXPECT_EQ(t->dwDataOffset, 0u);
        EXPECT_EQ(t->dwChannels, 2u);
        EXPECT_EQ(t->dwSampleRate, 44100u);
        // Headerless 16-bit PCM: exactly the frames' bytes.
        EXPECT_EQ(std::filesystem::file_size(t->strFileName.ToUtf8()), frames[i] * 4);
    }
    EXPECT_EQ(loaded->list->dwTotalFrames, 44100u * 25);
    // The tracks joined together must equal the source, which shows that no frame is lost or
    // doubled at the cuts after 441000 and 882000 frames.
    EXPECT_EQ(wavtest::Timeline(*loaded->list), samples);
}

// Wherever the chunks put a 16-bit file's data (after a LIST chunk, a ds64 chunk, a JUNK chunk, an extensible
// fmt chunk), the tracks hold exactly its samples.
TEST(ImportWave, SixteenBitSamplesAreLoadedExactlyWhereverTheChunksPutThem) {
    ScratchDir dir;
    const int channels = 3;
    // 96007 frames at 8000 Hz: one full track of 80000 and a second of 16007, so the data crosses
    // a track boundary and ends on an uneven count.
    const auto samples = SineTone(8000, channels, 8000 * 12 + 7, 440, 0.5);
    std::vector<std::uint8_t> raw(samples.size() * 2);
    // The samples are copied in the machine's own byte order, which matches the s16le named to
    // ffmpeg on a little-endian processor.
    std::memcpy(raw.data(), samples.data(), raw.size());
    WriteBytes(dir.file("in.raw"), raw);
    const struct {
        const char* what;
        const char* options;
    } cases[] = {
        {"extensible with a LIST chunk", ""},
        {"RF64 with a LIST chunk", "-rf64 always"},
        {"JUNK before fmt", "-rf64 auto"},
        {"extensible without other chunks", "-bitexact -map_metadata -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wav = dir.file("in.wav");
        ASSERT_TRUE(testsupport::Ffmpeg("-f s16le -ar 8000 -ac 3 -i " + testsupport::ShellQuote(dir.file("in.raw")) +
                                        " -c:a pcm_s16le " + c.options + " " + testsupport::ShellQuote(wav)));
        // A new folder for each case, so no track file of an earlier case is in the way.
        ScratchDir temp;
        const auto loaded = Load(wav, temp.path().string());
        ASSERT_EQ(loaded->result, 1);
        ASSERT_NE(loaded->list, nullptr);
        EXPECT_EQ(loaded->list->GetCount(), 2);
        EXPECT_EQ(wavtest::Timeline(*loaded->list), samples);
    }
}

// The list, the temporary folder and the data buffer are all set before the probe, so this also
// checks that OpenFile keeps what the load needs.
TEST(ImportWave, LoadAppendsToAnExistingListAndSkipsTakenNames) {
    ScratchDir dir;
    // The first track name is already taken by a one-byte file. The load has to go on to wav01.tmp
    // and leave this byte as it is, which the last check reads back.
    WriteBytes(dir.file("wav00.tmp"), {1});
    const auto samples = SineTone(8000, 1, 100, 440, 0.5);
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, samples);
    CSoundFileInfo info;
    info.strFilePath = CString(dir.file("in.wav"));
    info.strTempFolder = CString(dir.path().string());
    auto list = std::make_unique<CTrackList>();
    // An entry already in the list, so that appending gives a count of 2 and replacing would give
    // 1.
    list->Add(new CTrack(nullptr, CString()));
    info.pTrackList = list.get();
    // The load must leave pData null; the test does not free this buffer itself.
    info.pData = new BYTE[8];
    CImportWave codec;
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    ASSERT_EQ(codec.GetPCMData(&info, nullptr, 0), 1);  // loadTracks is ignored
    EXPECT_EQ(info.pData, nullptr);
    // The test's unique_ptr owns the list, so the load has to add to this very object and not put
    // another in its place.
    EXPECT_EQ(info.pTrackList, list.get());
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetLast()->strFileName, CString(dir.file("wav01.tmp")));
    EXPECT_EQ(ReadBytes(dir.file("wav00.tmp")), std::vector<std::uint8_t>{1});
}

TEST(ImportWave, WiderAndNarrowerSourcesBecomeSixteenBitTracks) {
    ScratchDir dir;
    const auto samples = SineTone(16000, 2, 16000 * 3, 300, 0.8);
    for (const int bits : {24, 8}) {
        WriteTestWav(dir.file("in.wav"), 16000, 2, bits, samples);
        const auto loaded = Load(dir.file("in.wav"), dir.path().string());
        ASSERT_EQ(loaded->result, 1) << bits;
        // The record keeps describing the source's width, although the track files are 16-bit.
        EXPECT_EQ(loaded->info.wfx.wBitsPerSample, bits);
        ASSERT_EQ(loaded->list->GetCount(), 1);
        const CTrack* t = loaded->list->GetFirst();
        // samples counts the values of both channels, so two bytes for each is the whole file,
        // whatever the source's width.
        EXPECT_EQ(std::filesystem::file_size(t->strFileName.ToUtf8()), samples.size() * 2) << bits;
        auto want = samples;
        // Eight bits keep only the high byte, rounded down: 1000 becomes 3 * 256 = 768 and -1000
        // becomes -4 * 256 = -1024. The 24-bit pass expects the samples back unchanged.
        if (bits == 8)
            for (auto& s : want) s = static_cast<std::int16_t>((s >> 8) * 256);
        EXPECT_EQ(wavtest::Timeline(*loaded->list), want) << bits;
        // The list is emptied and leftover track files are removed, so the 8-bit pass starts in a
        // folder without tracks.
        loaded->list->Clear();
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".tmp") std::filesystem::remove(e.path());
    }
}

// A reading per chunk, paced: a host whose window takes the pacer's interval over each message gets every
// one, a quick one the first, the last and some between.
TEST(ImportWave, LoadReportsProgressByChunk) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(8000 * 25, 3));
    // Each pair is the total frames and the frames done. The 200000 frames go in steps of 80000,
    // ten seconds each, with a last step of 40000; the full count is expected twice.
    const std::vector<std::pair<WPARAM, LPARAM>> made = {{200000, 0},
                                                         {200000, 80000},
                                                         {200000, 160000},
                                                         {200000, 200000},
                                                         {200000, 200000}};
    for (const bool slowHost : {true, false}) {
        SCOPED_TRACE(slowHost ? "slow host" : "quick host");
        RecordingWindow wnd;
        // Time spent inside the handler lets the pacer's interval pass before the next reading, so
        // none is dropped and the exact sequence can be compared. Without it the number of
        // readings depends on the machine's speed, and only their pacing is checked.
        if (slowHost) wnd.onMessage = [](const RecordingWindow::Message&) { testsupport::TakeThePacersInterval(); };
        const auto loaded = Load(dir.file("in.wav"), dir.path().string(), &wnd);
        ASSERT_EQ(loaded->result, 1);
        if (slowHost)
            EXPECT_EQ(wavtest::ProgressOf(wnd), made);
        else
            EXPECT_TRUE(testsupport::IsPacedFrom(wavtest::ProgressOf(wnd), made))
                << ::testing::PrintToString(wavtest::ProgressOf(wnd));
    }
}

// The stop is asked for between the probe and the load, so the request has to survive until
// GetPCMData looks at it. The load then returns 0, ends its messages with the abort and leaves a
// list without tracks.
TEST(ImportWave, StopRequestAbortsTheLoad) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(8000 * 25, 3));
    CSoundFileInfo info;
    info.strFilePath = CString(dir.file("in.wav"));
    info.strTempFolder = CString(dir.path().string());
    CImportWave codec;
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    codec.SetStopProcess();
    RecordingWindow wnd;
    EXPECT_EQ(codec.GetPCMData(&info, &wnd, 1), 0);
    // The load has made a list even though it failed, and the caller has to free it.
    std::unique_ptr<CTrackList> list(info.pTrackList);
    const auto messages = wnd.Messages();
    // Checked with an assertion because back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), (RecordingWindow::Message{WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0);
}

// No frames is a success with an empty list, not a failure: the caller gets a list it can walk and
// must not count on a first track.
TEST(ImportWave, ZeroFrameFileLoadsNoTrack) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 2, 16, {});
    const auto loaded = Load(dir.file("in.wav"), dir.path().string());
    EXPECT_EQ(loaded->result, 1);
    ASSERT_NE(loaded->list, nullptr);
    EXPECT_EQ(loaded->list->GetCount(), 0);
}

// Damaged input may be refused or partly read, since libsndfile decides how much it accepts. The
// checks therefore hold for either outcome: a refused probe means a refused load, and tracks that
// do appear must agree with their own records and with the source's size.
TEST(ImportWave, BadFilesFailCleanly) {
    ScratchDir dir;
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(5000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> pcm(8000 * 2 * 2 * 3);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);

    // A 16-bit PCM WAV file of these samples with one header field changed.
    const auto changed = [&](void (*change)(wavtest::WavBytes&)) {
        wavtest::WavBytes wav;
        wav.data = pcm;
        change(wav);
        return wav.Build();
    };
    // About 2 GB claimed over 96000 bytes of samples.
    const auto claimsMore = [](wavtest::WavBytes& w) { w.dataSize = 0x7FFFFFF0; };
    auto truncatedHeader = changed(claimsMore);
    // In the plain WAV layout the fmt chunk's body takes bytes 20 to 35, so 30 bytes end in the
    // middle of it.
    truncatedHeader.resize(30);

    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"zero length", {}},
        {"random bytes", noise},
        {"data chunk claims more than the file holds", changed(claimsMore)},
        {"fmt chunk of odd length", changed([](wavtest::WavBytes& w) { w.fmtSize = 17; })},
        {"fmt chunk of huge length", changed([](wavtest::WavBytes& w) { w.fmtSize = 0xFFFFFFF0; })},
        {"no channels", changed([](wavtest::WavBytes& w) { w.channels = 0; })},
        {"no sample rate", changed([](wavtest::WavBytes& w) { w.rate = 0; })},
        {"header cut short", truncatedHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.wav");
        WriteBytes(path, c.bytes);
        CSoundFileInfo info;
        info.strFilePath = CString(path);
        info.strTempFolder = CString(dir.path().string());
        CImportWave codec;
        const int probed = codec.OpenFile(info.strFilePath, &info);
        // Called even after a failed probe, to check that the load refuses a record the probe did
        // not accept.
        const int loaded = codec.GetPCMData(&info, nullptr, 1);
        std::unique_ptr<CTrackList> list(info.pTrackList);
        if (probed == 0) {
            EXPECT_EQ(loaded, 0);
        }
        // Whatever libsndfile made of it, every track holds the frames it claims and nothing past the file.
        std::uintmax_t trackBytes = 0;
        // A failed load may leave no list at all, in which case the walk is empty and trackBytes
        // stays 0.
        for (CTrack* t = list ? list->GetFirst() : nullptr; t; t = t->pNext) {
            EXPECT_EQ(std::filesystem::file_size(t->strFileName.ToUtf8()),
                      std::uintmax_t{t->dwFrames} * t->dwChannels * 2);
            trackBytes += std::filesystem::file_size(t->strFileName.ToUtf8());
        }
        // The sources hold 16-bit samples or noise, so 16-bit tracks have no reason to outgrow the
        // input; more bytes would mean that frames were made up from a false length.
        EXPECT_LE(trackBytes, c.bytes.size());
        if (loaded == 1) {
            // On success the load has to deliver the frame count that the probe announced, even
            // where the header claimed more.
            EXPECT_EQ(list->dwTotalFrames, info.dwFrames);
        }
        // The source must come out of the probe and the load unchanged.
        EXPECT_EQ(ReadBytes(path), c.bytes);
        // The same folder serves all the cases, so tracks are cleared away before the next one.
        if (list) list->Clear();
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".tmp") std::filesystem::remove(e.path());
    }
}

TEST(ImportWave, TemporaryFolderThatCannotTakeFilesFailsTheLoad) {
    ScratchDir dir;
    WriteTestWav(dir.file("in.wav"), 8000, 1, 16, std::vector<std::int16_t>(800, 1));
    WriteBytes(dir.file("plain"), {0});
    // One folder was never created and one path is a regular file. The probe must still succeed
    // for each, as it does not need the folder; the failure belongs to the load.
    for (const std::string& temp : {dir.file("missing"), dir.file("plain"), std::string()}) {
        CSoundFileInfo info;
        info.strFilePath = CString(dir.file("in.wav"));
        info.strTempFolder = CString(temp);
        CImportWave codec;
        ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
        EXPECT_EQ(codec.GetPCMData(&info, nullptr, 1), 0) << temp;
        std::unique_ptr<CTrackList> list(info.pTrackList);
        // Either outcome is accepted, no list or one without tracks, but no entry may stand for a
        // file that could not be made.
        if (list) {
            EXPECT_EQ(list->GetCount(), 0);
        }
    }
}

// Each call lacks one thing it needs and must return 0. The save is tried with each record missing
// in turn, then without a list, then with an empty one, so each check has to hold by itself.
TEST(ImportWave, NullRecordsFail) {
    CImportWave codec;
    EXPECT_EQ(codec.OpenFile(CString(u"/x.wav"), nullptr), 0);
    EXPECT_EQ(codec.GetPCMData(nullptr, nullptr, 1), 0);
    CSoundFileInfo info;
    EXPECT_EQ(codec.SaveFile(nullptr, &info, nullptr), 0);
    EXPECT_EQ(codec.SaveFile(&info, nullptr, nullptr), 0);
    EXPECT_EQ(codec.SaveFile(&info, &info, nullptr), 0);  // no track list
    CTrackList empty;
    info.pTrackList = &empty;
    EXPECT_EQ(codec.SaveFile(&info, &info, nullptr), 0);  // no track
    // The list is a local that is destroyed before info, so the pointer is dropped here; the
    // conversion below thus also runs without a track list.
    info.pTrackList = nullptr;
    EXPECT_EQ(codec.ConvertToWave(&info, &info, nullptr, 0), 0);
}

}  // namespace
