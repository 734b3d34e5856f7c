// Why a facade call failed: m_nReason and GetLastErrorText() on each entry's failures, stops told as stops
// (WM_IMPORT_ABORTED), and what a stopped or failed job made removed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "facade/AudioImport.h"
#include "support/MediaTools.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::FolderEntries;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;

// A scratch folder with a WAV tone (two seconds unless said) decoded into tracks in temp/, ready to be
// saved; out/ for the outputs.
struct Decoded {
    // Declared first so that it is destroyed last, after the track list whose files lie in its
    // temp folder.
    ScratchDir dir;
    // Its pTrackList points at the tracks that `list` owns, and records copied from it point at
    // the same tracks. None of those records may free them.
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> list;

    // The length matters to the stop tests: 60 seconds are 60 * 44100 = 2646000 frames, enough
    // work for a stop to arrive while a save is still running.
    explicit Decoded(std::size_t seconds = 2) {
        // Both folders have to exist before the facade is used: a decode into a missing temporary
        // folder is refused with SR_NOT_FOUND, as GetPCMDataIntoMissingFolder checks.
        std::filesystem::create_directory(dir.file("temp"));
        std::filesystem::create_directory(dir.file("out"));
        testsupport::WriteTestWav(dir.file("in.wav"), 44100, 2, 16,
                                  testsupport::SineTone(44100, 2, seconds * 44100, 440.0, 0.5));
        info.strFilePath = CString(dir.file("in.wav"));
        info.strTempFolder = CString(dir.file("temp"));
        CAudioImport facade;
        // EXPECT rather than ASSERT, because ASSERT returns from the function and GoogleTest does
        // not allow that in a constructor. A failed set-up is therefore recorded and the
        // construction goes on.
        EXPECT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
        EXPECT_EQ(facade.GetPCMData(&info, nullptr), 1);
        // Takes over the list that the decode left in the record. The raw pointer stays in `info`,
        // where the copies made by Target() pick it up.
        list.reset(info.pTrackList);
    }
    // The body runs before the members are destroyed, so the record no longer points at the tracks
    // when `list` frees them.
    ~Decoded() { info.pTrackList = nullptr; }

    // A target record of the source with its tracks, in `format`, at out/NAME.
    CSoundFileInfo Target(DWORD format, const std::string& name) const {
        // The copy brings the source's path, temporary folder and track pointer along; the lines
        // below replace only what makes it a target.
        CSoundFileInfo target = info;
        target.dwAudioFormat = format;
        target.dwBitRate = 128;
        // The name is resolved against the scratch folder itself, so callers write the "out/"
        // part. That also lets a case name a missing source or a folder that does not exist.
        target.strFilePath = CString(dir.file(name));
        return target;
    }
};

// One row of the table: each becomes a test of its own, with a new Decoded and a new facade, so a
// row may damage its files or records freely.
struct FailureCase {
    const char* name;
    // Runs the failing call on the facade and gives its result.
    std::function<int(CAudioImport&, Decoded&)> call;
    int reason;
    // Looked up as a substring and case-sensitively, so the rest of the facade's sentence can be
    // reworded without failing the case.
    const char* words;  // a part of GetLastErrorText()
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The expected result of each call is 0. A row whose own preparation fails returns -1 instead, so
// a broken set-up cannot pass for the failure under test.
std::vector<FailureCase> FailureCases() {
    return {
        {"OpenFileMissing",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo info;
             return f.OpenFile(CString(d.dir.file("missing.wav")), &info);
         },
         SR_NOT_FOUND, "no such file"},
        {"OpenFileTextNamedMp3",
         [](CAudioImport& f, Decoded& d) {
             // The extension leads to the MP3 reader, and the content then fails it: an MPEG audio
             // frame header starts with the byte 0xFF, which a run of 'a' (0x61) never holds.
             testsupport::WriteBytes(d.dir.file("notes.mp3"), std::vector<std::uint8_t>(4000, 'a'));
             CSoundFileInfo info;
             return f.OpenFile(CString(d.dir.file("notes.mp3")), &info);
         },
         SR_NOT_READABLE, ""},
        {"OpenFileUnknownExtension",
         [](CAudioImport& f, Decoded& d) {
             // The file has to exist, or the failure could be told as SR_NOT_FOUND. Its three
             // bytes do not matter, as the extension is what is refused.
             testsupport::WriteBytes(d.dir.file("song.xyz"), {1, 2, 3});
             CSoundFileInfo info;
             return f.OpenFile(CString(d.dir.file("song.xyz")), &info);
         },
         SR_UNKNOWN_EXTENSION, "no codec reads files of this extension"},
        {"GetPCMDataWithoutOpenFile", [](CAudioImport& f, Decoded& d) { return f.GetPCMData(&d.info, nullptr); },
         SR_BAD_PARAMETER, "no file is open"},
        {"GetPCMDataIntoMissingFolder",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo info;
             info.strTempFolder = CString(d.dir.file("gone"));
             // Opening must succeed although the temporary folder is missing; only the decode
             // needs the folder. The -1 keeps a failed open apart from the expected 0.
             if (f.OpenFile(CString(d.dir.file("in.wav")), &info) != 1) return -1;
             return f.GetPCMData(&info, nullptr);
         },
         SR_NOT_FOUND, "the temporary folder (strTempFolder) does not exist"},
        {"SaveFileIntoMissingFolder",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_WAV, "no/such/folder/out.wav");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_NOT_FOUND, "the target's folder does not exist"},
        {"SaveFileOverAFolder",
         [](CAudioImport& f, Decoded& d) {
             // The folder at the target's name holds another folder, so a plain remove cannot
             // clear it out of the way. It is also the one entry the test accepts in out/
             // afterwards.
             std::filesystem::create_directories(d.dir.file("out/taken.wav/inside"));
             CSoundFileInfo target = d.Target(AF_WAV, "out/taken.wav");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_WRITE_FAILED, "the target is a folder"},
        {"SaveFileMp3AtBitRateZero",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             target.dwBitRate = 0;
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_BAD_PARAMETER, "8 to 320 kbit/s"},
        {"SaveFileAsOgg",
         [](CAudioImport& f, Decoded& d) {
             // OGG is a format the library knows but only reads, so the words differ from those
             // for the unknown code in the next row although the reason is the same.
             CSoundFileInfo target = d.Target(AF_OGG, "out/out.ogg");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_UNSUPPORTED_TARGET, "read, not written"},
        {"SaveFileUnknownFormat",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(0x1234, "out/out.bin");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_UNSUPPORTED_TARGET, "no codec writes the target format"},
        {"SaveFileWithoutTracks",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_WAV, "out/out.wav");
             target.pTrackList = nullptr;  // the source's list stays: the target's is the one written
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_NO_TRACKS, "dst->pTrackList"},
        {"SaveFileOfATrackCutShort",
         [](CAudioImport& f, Decoded& d) {
             // Only the file shrinks; the list still counts the frames of the decode. The tone has
             // 2 * 44100 = 88200 frames of 4 bytes, 352800 bytes, so 1000 bytes cannot hold it.
             std::filesystem::resize_file(d.list->GetFirst()->strFileName.ToUtf8(), 1000);
             CSoundFileInfo target = d.Target(AF_WAV, "out/out.wav");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_CUT_SHORT, "does not hold its frames"},
        {"SaveFileMp3OfATrackCutShort",
         [](CAudioImport& f, Decoded& d) {
             // The same cut as above, but met while encoding: the MP3 route has to notice the
             // missing frames too, and not deliver a shorter file.
             std::filesystem::resize_file(d.list->GetFirst()->strFileName.ToUtf8(), 1000);
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             return f.SaveFile(&d.info, &target, nullptr);
         },
         SR_CUT_SHORT, "does not hold its frames"},
        {"WaveConvertOfMissingFile",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             return f.WaveConvert(CString(d.dir.file("missing.wav")), &target, nullptr, 0);
         },
         SR_NOT_FOUND, "no such file"},
        {"WaveConvertToMp3AtBitRateZero",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             target.dwBitRate = 0;
             // The input exists and is a good WAV file, so the bit rate is the only thing left to
             // refuse.
             return f.WaveConvert(d.info.strFilePath, &target, nullptr, 0);
         },
         SR_BAD_PARAMETER, "8 to 320 kbit/s"},
        {"WaveConvertToOgg",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_OGG, "out/out.ogg");
             return f.WaveConvert(d.info.strFilePath, &target, nullptr, 0);
         },
         SR_UNSUPPORTED_TARGET, ""},
        {"ConvertToWaveOfMissingFile",
         [](CAudioImport& f, Decoded& d) {
             // Target() serves here only to get a filled-in source record; its path names a file
             // that was never made.
             CSoundFileInfo src = d.Target(AF_MP3, "missing.mp3");
             return f.ConvertToWave(&src, CString(d.dir.file("out/out.wav")), nullptr, 0, 0, 0);
         },
         SR_NOT_FOUND, "no such file"},
        {"ConvertToAacOfMissingFile",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo src = d.Target(AF_MP3, "missing.mp3");
             CSoundFileInfo target = d.Target(AF_AAC, "out/out.aac");
             return f.ConvertToAAC(&src, &target, nullptr, 128);
         },
         SR_NOT_FOUND, "no such file"},
        {"ConvertToMp3OfNoFormat",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo src = d.info;
             // Changed in a copy, so that `d.info` keeps its real format. The code is what is
             // wrong here: the file itself exists and is readable.
             src.dwAudioFormat = AF_CONVERT;
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             return f.ConvertToMP3(&src, &target, nullptr, 0);
         },
         SR_BAD_PARAMETER, "format code (dwAudioFormat)"},
        {"ConvertToMp3AtBitRateZero",
         [](CAudioImport& f, Decoded& d) {
             CSoundFileInfo target = d.Target(AF_MP3, "out/out.mp3");
             target.dwBitRate = 0;
             return f.ConvertToMP3(&d.info, &target, nullptr, 0);
         },
         SR_BAD_PARAMETER, "8 to 320 kbit/s"},
    };
}

class FailureReason : public ::testing::TestWithParam<FailureCase> {};

// Checks one row from all sides: the result, the code, the words, the older m_nErrorCode and the
// output folder.
TEST_P(FailureReason, IsToldByCodeAndWords) {
    const FailureCase& c = GetParam();
    // Decoded opens and decodes with a facade of its own, so the one declared next has opened
    // nothing yet. GetPCMDataWithoutOpenFile depends on that: its record is filled in, but this
    // facade has no open file.
    Decoded d;
    CAudioImport facade;
    EXPECT_EQ(c.call(facade, d), 0);
    EXPECT_EQ(facade.m_nReason, c.reason);
    // Fatal, because the next lines build a std::string from the pointer, which is undefined for
    // null.
    ASSERT_NE(facade.GetLastErrorText(), nullptr);
    EXPECT_NE(std::string(facade.GetLastErrorText()), "");
    EXPECT_NE(std::string(facade.GetLastErrorText()).find(c.words), std::string::npos) << facade.GetLastErrorText();
    // m_nErrorCode stays as it was: 1 for an unknown extension only.
    EXPECT_EQ(facade.m_nErrorCode, c.reason == SR_UNKNOWN_EXTENSION ? 1 : 0);
    // Nothing reaches the output folder.
    const auto outputs = FolderEntries(d.dir.file("out"));
    // The folder taken.wav comes from SaveFileOverAFolder. Comparing the whole list means that
    // even there no second entry, such as a half-written file, may lie beside it.
    EXPECT_TRUE(outputs.empty() || outputs == std::vector<std::string>{"taken.wav"});
}

// GoogleTest needs these names unique and made of characters valid in a test name. A row then runs
// as Facade/FailureReason.IsToldByCodeAndWords/OpenFileMissing, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Facade, FailureReason, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReason, ASuccessClearsTheLastFailure) {
    Decoded d;
    CAudioImport facade;
    CSoundFileInfo missing;
    // The failure comes first on purpose: on a new facade, an empty reason after the save would
    // prove nothing about clearing.
    ASSERT_EQ(facade.OpenFile(CString(d.dir.file("missing.wav")), &missing), 0);
    ASSERT_EQ(facade.m_nReason, SR_NOT_FOUND);
    CSoundFileInfo target = d.Target(AF_WAV, "out/out.wav");
    ASSERT_EQ(facade.SaveFile(&d.info, &target, nullptr), 1);
    EXPECT_EQ(facade.m_nReason, SR_NONE);
    EXPECT_STREQ(facade.GetLastErrorText(), "");
}

// Asks `facade` to stop once `path` exists, from a thread of its own, until Done().
class Stopper {
public:
    // The thread holds its own copy of the paths but only a reference to the facade, so the facade
    // must be declared before the Stopper and outlive it.
    Stopper(CAudioImport& facade, std::vector<std::string> paths)
        : m_thread([this, &facade, paths = std::move(paths)] {
              while (!m_done) {
                  for (const std::string& path : paths)
                      if (std::filesystem::exists(path)) {
                          // Asks once and ends the thread, whichever of the paths turned up first.
                          facade.SetStopProcess();
                          return;
                      }
                  // Polls without sleeping, since a staging file may exist for a short time only
                  // and a sleep could miss it.
                  std::this_thread::yield();
              }
          }) {}
    // Joins even when a test leaves early; destroying a std::thread that is still joinable would
    // end the whole program.
    ~Stopper() { Done(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing further.
    void Done() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // Declared before the thread so that it is initialised before the thread starts reading it.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A save of a minute of tracks stopped once its staging file exists (or, where progress is sent on the
// calling thread, at its first progress message): a stop, with WM_IMPORT_ABORTED, and nothing at the target
// or in the temporary folder but the track files.
TEST(FailureReason, AStoppedSaveIsToldAsAStopAndLeavesNothing) {
    for (const DWORD format : {AF_WAV, AF_MP3}) {
        Decoded d(60);
        // The names of the track files before the save. Comparing with them afterwards shows both
        // that no staging file is left and that no track file was removed.
        const auto tracks = FolderEntries(d.dir.file("temp"));
        CAudioImport facade;
        RecordingWindow wnd;
        wnd.onMessage = [&](const RecordingWindow::Message& m) {
            // The second way to stop, beside the Stopper below. Either may come first, and both
            // may ask.
            if (m.message == WM_IMPORT_PROGRESS) facade.SetStopProcess();
        };
        CSoundFileInfo target = d.Target(format, format == AF_WAV ? "out/out.wav" : "out/out.mp3");
        // The MP3 codec writes its output under a name of its own, mp3part00.tmp, until it is complete.
        Stopper stopper(facade, {d.dir.file("temp/save00.wav"), d.dir.file("temp/mp3part00.tmp")});
        EXPECT_EQ(facade.SaveFile(&d.info, &target, &wnd), 0) << format;
        // Joined before the checks, so that no late SetStopProcess() runs while the reason and the
        // messages are read.
        stopper.Done();
        wnd.Pump();
        EXPECT_EQ(facade.m_nReason, SR_STOPPED) << format << ": " << facade.GetLastErrorText();
        // Exactly one message, even when both the window and the Stopper asked for the stop.
        EXPECT_EQ(wnd.Messages(WM_IMPORT_ABORTED).size(), 1u) << format;
        EXPECT_TRUE(FolderEntries(d.dir.file("out")).empty()) << format;
        EXPECT_EQ(FolderEntries(d.dir.file("temp")), tracks) << format;
    }
}

// A decode of a 350-second MP3 file stopped once its second track file exists: a stop, and none of its
// track files (nor a list) is left, since the decode did not succeed.
TEST(FailureReason, AStoppedMp3DecodeRemovesItsTrackFiles) {
    ScratchDir dir;
    // The low rates keep a long file small: 350 s at 32 kbit/s are about 1.4 MB, yet the decode
    // fills more than one track file.
    ASSERT_TRUE(testsupport::Ffmpeg(testsupport::ToneInput(350, 8000, 1) + " -c:a libmp3lame -b:a 32k " +
                                    testsupport::ShellQuote(dir.file("long.mp3"))));
    std::filesystem::create_directory(dir.file("temp"));
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = CString(dir.file("long.mp3"));
    info.strTempFolder = CString(dir.file("temp"));
    // Fatal checks belong before the thread is started: returning from the test with a joinable
    // thread would end the program.
    ASSERT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
    std::atomic<bool> finished{false};
    // Waits for the second track file, so that at least one earlier file is there to be removed.
    // The `finished` flag ends the wait if the decode is over without it.
    std::thread stopper([&] {
        while (!finished && !std::filesystem::exists(dir.file("temp/wav01.tmp"))) std::this_thread::yield();
        facade.SetStopProcess();
    });
    const int result = facade.GetPCMData(&info, nullptr);
    // Set before the join; otherwise a decode that never made the second file would leave the
    // thread waiting and the test hanging.
    finished = true;
    stopper.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(facade.m_nReason, SR_STOPPED) << facade.GetLastErrorText();
    EXPECT_EQ(info.pTrackList, nullptr);
    // The whole folder is checked, so the files finished before the stop must be gone as well as
    // the one being written.
    EXPECT_TRUE(FolderEntries(dir.file("temp")).empty());
}

// A stopped decode into a list the host had: the host's tracks and their files stay, the decode's go.
TEST(FailureReason, AStoppedDecodeKeepsTheHostsTracks) {
    Decoded d;
    const auto before = FolderEntries(d.dir.file("temp"));
    // Taken with the file names above, because the list and the folder could go wrong separately:
    // a track may be dropped while its file stays, or the other way round.
    const int count = d.list->GetCount();
    // Written beside temp/ and not into it, so the new source does not disturb the comparison of
    // the folder's entries. It has 25 * 44100 = 1102500 frames.
    testsupport::WriteTestWav(d.dir.file("long.wav"), 44100, 2, 16,
                              testsupport::SineTone(44100, 2, 25 * 44100, 440.0, 0.5));
    CAudioImport facade;
    // The copy carries the host's list along, so this decode adds to a list that already has
    // tracks instead of starting one.
    CSoundFileInfo more = d.info;
    more.strFilePath = CString(d.dir.file("long.wav"));
    ASSERT_EQ(facade.OpenFile(more.strFilePath, &more), 1);
    RecordingWindow wnd;
    // The WAV decode sends its progress on this thread, after its first block of tracks.
    wnd.onMessage = [&](const RecordingWindow::Message& m) {
        if (m.message == WM_IMPORT_PROGRESS) facade.SetStopProcess();
    };
    const int result = facade.GetPCMData(&more, &wnd);
    // The tracks belong to `d.list`; the record lets go of them before anything is checked.
    more.pTrackList = nullptr;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(facade.m_nReason, SR_STOPPED) << facade.GetLastErrorText();
    EXPECT_EQ(d.list->GetCount(), count);
    EXPECT_EQ(FolderEntries(d.dir.file("temp")), before);
}

}  // namespace
