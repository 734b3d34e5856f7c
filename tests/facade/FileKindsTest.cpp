// What the library does with paths that are not plain files: FIFOs and devices as inputs and targets,
// symbolic links planted at temporary and output names, and very long paths and names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "platform/tag/TamID3Tag.h"
#include "resampler/WaveResampler.h"
#include "support/FifoReader.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FifoReader;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, so that one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives a command's standard output without the line ends at its close. The exit status is
// dropped, so a failed command shows only as empty or incomplete text.
std::string Capture(const std::string& command) {
    std::string out;
    // The deleter closes the pipe on each way out, and pclose also waits for the command to end. A
    // unique_ptr does not call it for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    // Not a limit on the output: a line longer than 255 characters arrives in several pieces,
    // which are joined.
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Inputs made by real tools: a 2-second 440 Hz stereo tone at 22050 Hz as WAV (ffmpeg) and as a tagged MP3.
void MakeTone(const std::string& wav) {
    // The assertion leaves only this helper, not the test that called it. The tone has 2 * 22050 =
    // 44100 frames, the count LongPathsOpenAndLongNamesAreWritten expects.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2"
                           " -ac 2 -c:a pcm_s16le " +
                           Quote(wav))
                              .c_str()),
              0);
}
// Needs the WAV file that MakeTone() writes. The title and artist give LoadMp3 a tag to read.
void MakeTaggedMp3(const std::string& wav, const std::string& mp3) {
    ASSERT_EQ(std::system(("lame --quiet --tt Title --ta Artist " + Quote(wav) + " " + Quote(mp3)).c_str()), 0);
}

// codec name, sample rate, channels and duration of the file's first audio stream, as ffprobe sees them.
std::string Probe(const std::string& path) {
    // The line ends are turned into commas, so the answer is one line with the codec name in
    // front, such as pcm_s16le,22050,2 and then the duration. Callers compare only that beginning.
    return Capture(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"
        " -show_entries format=duration -of csv=p=0:nk=1 " +
        Quote(path) + " | tr '\\n' ','");
}

// If ffprobe fails, the text is empty and atof gives 0, so a check for about 2 seconds fails as it
// should.
double ProbeSeconds(const std::string& path) {
    return std::atof(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path)).c_str());
}

// A source record opened and decoded into tracks.
struct Loaded {
    // Kept with the record because SaveFile is later called on the same facade that opened and
    // decoded the source.
    CAudioImport facade;
    CSoundFileInfo info;
    // Owns the tracks; `info.pTrackList` goes on pointing at them for the saves, so a Loaded must
    // outlive the records copied from its `info`.
    std::unique_ptr<CTrackList> list;
    bool Load(const std::string& path, const std::string& temp) {
        info.strFilePath = path;
        info.strTempFolder = temp;
        // The decode runs only if the open succeeded.
        const bool ok = facade.OpenFile(CString(path), &info) == 1 && facade.GetPCMData(&info, nullptr) == 1;
        // Done whatever the result, so that a list left by a failed decode is freed as well.
        list.reset(info.pTrackList);
        return ok && list;
    }
};

// The library's operations that write a target path, from a WAV source (and its MP3) into `target`.
struct Writer {
    // Also used as a file name by the tests with links and long names, so it must not hold a
    // slash.
    const char* name;
    // Compared with the start of what Probe() returns, so it has to be spelled as ffprobe spells
    // it.
    const char* format;  // what ffprobe calls the written stream
    std::function<int(const std::string& wav, const std::string& mp3, const std::string& temp,
                      const std::string& target)>
        run;
};

// The table is built once and shared. Each `run` gives 1 for success and 0 for a refusal; -1 means
// the source could not be prepared, so a test that expects 0 does not take that for a refusal.
const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"SaveFile", "pcm_s16le",
         [](const std::string& wav, const std::string&, const std::string& temp, const std::string& target) {
             Loaded src;
             if (!src.Load(wav, temp)) return -1;
             // The copy shares the decoded tracks with the source record, and those are what
             // SaveFile writes.
             CSoundFileInfo dst = src.info;
             dst.dwAudioFormat = AF_WAV;
             dst.strFilePath = target;
             // Any result other than 0 counts as success and becomes 1, the value the tests
             // compare with.
             return src.facade.SaveFile(&src.info, &dst, nullptr) != 0 ? 1 : 0;
         }},
        {"WaveConvert", "mp3",
         [](const std::string& wav, const std::string&, const std::string& temp, const std::string& target) {
             // No OpenFile here: WaveConvert takes the path of its input itself.
             CAudioImport facade;
             CSoundFileInfo dst;
             dst.dwAudioFormat = AF_MP3;
             dst.strFilePath = target;
             dst.strTempFolder = temp;
             dst.dwBitRate = 128000;
             return facade.WaveConvert(CString(wav), &dst, nullptr, 0) != 0 ? 1 : 0;
         }},
        {"ConvertToWave", "pcm_s16le",
         [](const std::string&, const std::string& mp3, const std::string& temp, const std::string& target) {
             // The one entry that starts from the MP3 file, so here the source has to be decoded
             // on the way to the target.
             CAudioImport facade;
             CSoundFileInfo src;
             src.strFilePath = mp3;
             src.strTempFolder = temp;
             if (facade.OpenFile(CString(mp3), &src) != 1) return -1;
             return facade.ConvertToWave(&src, CString(target), nullptr, 0, 0, 0);
         }},
        {"ConvertToMP3", "mp3",
         [](const std::string& wav, const std::string&, const std::string& temp, const std::string& target) {
             CAudioImport facade;
             CSoundFileInfo src;
             src.strFilePath = wav;
             src.strTempFolder = temp;
             if (facade.OpenFile(CString(wav), &src) != 1) return -1;
             CSoundFileInfo dst;
             dst.dwAudioFormat = AF_MP3;
             dst.strFilePath = target;
             dst.strTempFolder = temp;
             dst.dwBitRate = 128;
             return facade.ConvertToMP3(&src, &dst, nullptr, 0);
         }},
    };
    return writers;
}

class FileKinds : public ::testing::Test {
protected:
    // The order counts: the MP3 file is encoded from the WAV file, so the tone has to be made
    // first.
    void SetUp() override {
        fs::create_directory(temp);
        MakeTone(wav);
        MakeTaggedMp3(wav, mp3);
    }
    // Entries left in the temporary folder.
    long TempEntries() const { return std::distance(fs::directory_iterator(temp), {}); }

    // Must stay above the three paths, whose initialisers call dir.file(); members are initialised
    // in the order they are declared.
    ScratchDir dir;
    const std::string temp = dir.file("temp");
    const std::string wav = dir.file("tone.wav");
    const std::string mp3 = dir.file("tone.mp3");
};

TEST_F(FileKinds, FifoInputsWithoutWriterFailAtOnce) {
    const std::string fifoWav = dir.file("pipe.wav"), fifoMp3 = dir.file("pipe.mp3");
    // Nobody opens these for writing. A plain open of a FIFO for reading waits until someone does,
    // so code that opens first and checks the kind later would hang here.
    ASSERT_EQ(::mkfifo(fifoWav.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoMp3.c_str(), 0600), 0);
    CTamID3Tag tagged;
    // Loaded from a real MP3 file so that the SaveMp3 case has a tag in hand, and its refusal can
    // only come from the FIFO.
    ASSERT_EQ(tagged.LoadMp3(CString(mp3)), 1);
    const struct {
        const char* name;
        std::string fifo;
        std::function<int()> call;
    } cases[] = {
        {"OpenFile .wav", fifoWav,
         [&] {
             CAudioImport f;
             CSoundFileInfo i;
             return f.OpenFile(CString(fifoWav), &i);
         }},
        {"OpenFile .mp3", fifoMp3,
         [&] {
             CAudioImport f;
             CSoundFileInfo i;
             return f.OpenFile(CString(fifoMp3), &i);
         }},
        {"LoadMp3", fifoMp3,
         [&] {
             CTamID3Tag t;
             return t.LoadMp3(CString(fifoMp3));
         }},
        {"SaveMp3", fifoMp3, [&] { return tagged.SaveMp3(CString(fifoMp3), 1); }},
        {"ResampleFile", fifoWav,
         [&] {
             CWaveResampler r;
             return r.ResampleFile(CString(fifoWav), CString(dir.file("r.wav")), 44100, 2, 2);
         }},
        {"WaveConvert", fifoWav,
         [&] {
             CAudioImport f;
             CSoundFileInfo dst;
             dst.dwAudioFormat = AF_WAV;
             dst.strFilePath = dir.file("c.wav");
             dst.strTempFolder = temp;
             return f.WaveConvert(CString(fifoWav), &dst, nullptr, 0);
         }},
    };
    for (const auto& c : cases) {
        // Starts at a value that none of the checks accept, so a call that never delivered its
        // result does not pass for a refusal.
        int result = -1;
        const auto took = testsupport::TimeAgainstFifo(c.fifo, [&] { result = c.call(); });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name << " waited for a writer";
        // A refused path must stay a FIFO; SaveMp3, which writes to its path, could otherwise have
        // put a regular file there.
        EXPECT_TRUE(fs::is_fifo(c.fifo)) << c.name;
    }
    // The two cases with an output of their own must not leave an empty or partial one after
    // refusing the input.
    EXPECT_FALSE(fs::exists(dir.file("r.wav")));
    EXPECT_FALSE(fs::exists(dir.file("c.wav")));
}

TEST_F(FileKinds, AFifoTargetWithAReaderIsWrittenIntoAndOneWithoutIsRefusedAtOnce) {
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const Writer& w : Writers()) {
        {
            // Lives only to the end of this block, so that the second run below meets the same
            // FIFO without a reader.
            FifoReader reader(fifo);
            EXPECT_EQ(w.run(wav, mp3, temp, fifo), 1) << w.name;
            const auto bytes = reader.Bytes();
            // What passes through a FIFO can be read only once, so the bytes go into a regular
            // file that ffprobe can read repeatedly. This copy is one of the five entries counted
            // below, with temp, tone.wav, tone.mp3 and out.fifo.
            const std::string copy = dir.file("through-fifo");
            WriteBytes(copy, bytes);
            EXPECT_EQ(Probe(copy).substr(0, std::string(w.format).size()), w.format) << w.name << ": " << Probe(copy);
            // The tolerance leaves room for an MP3 encoder's padding: a frame of 576 samples at
            // 22050 Hz lasts about 0.026 s, so 0.1 s is between three and four frames.
            EXPECT_NEAR(ProbeSeconds(copy), 2.0, 0.1) << w.name;
        }
        EXPECT_TRUE(fs::is_fifo(fifo)) << w.name;
        int result = -1;
        // Opening a FIFO for writing normally waits for a reader. With none, the writer has to
        // give up and not hang.
        const auto took = testsupport::TimeAgainstFifo(fifo, [&] { result = w.run(wav, mp3, temp, fifo); });
        EXPECT_EQ(result, 0) << w.name;
        EXPECT_LT(took, std::chrono::seconds(10)) << w.name;
        EXPECT_TRUE(fs::is_fifo(fifo)) << w.name;
        // Nothing is left beside the target either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 5) << w.name;
        // Track files of this run may still lie here; the next writer starts with an empty folder.
        for (const auto& e : fs::directory_iterator(temp)) fs::remove(e.path());
    }
}

TEST_F(FileKinds, ADeviceTargetIsWrittenIntoAndNeverReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string null = dir.file("null"), full = dir.file("full");
    // On Linux, character device 1,3 is the null device, which swallows all it is given, and 1,7
    // is the full device, where writes fail with "no space left". The nodes are made in the
    // scratch folder, so replacing one would not touch the system's own.
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    for (const Writer& w : Writers()) {
        EXPECT_EQ(w.run(wav, mp3, temp, null), 1) << w.name;
        // A writer that finishes a file elsewhere and renames it over the target would leave a
        // regular file here.
        EXPECT_TRUE(fs::is_character_file(null)) << w.name;
        // A device that takes no bytes fails the operation; it stays what it was.
        EXPECT_EQ(w.run(wav, mp3, temp, full), 0) << w.name;
        EXPECT_TRUE(fs::is_character_file(full)) << w.name;
        for (const auto& e : fs::directory_iterator(temp)) fs::remove(e.path());
    }
}

TEST_F(FileKinds, LinksPlantedAtTemporaryAndOutputNamesAreNeverWrittenThrough) {
    // The links below point to names in this folder that do not exist. Opening such a link for
    // creation would make the file here, so the folder staying empty shows that no link was
    // followed.
    const std::string elsewhere = dir.file("elsewhere");
    fs::create_directory(elsewhere);
    const std::string out = dir.file("out");
    fs::create_directory(out);
    // Every name the library would pick first, in the temporary folder and beside the targets.
    for (const char* name : {"wav00.tmp", "wav01.tmp", "save00.wav", "save00.mp3", "save00.tmp"})
        fs::create_symlink(elsewhere + "/" + name, temp + "/" + name);
    // The MP3 codec's working name, planted beside the targets as well, in case the part file is
    // made there and not in the temporary folder.
    fs::create_symlink(elsewhere + "/mp3part00.tmp", out + "/mp3part00.tmp");
    for (const Writer& w : Writers()) {
        // The target itself a dangling link: the output takes the link's place.
        const std::string target = out + "/" + w.name;
        fs::create_symlink(elsewhere + "/" + w.name, target);
        // The planted names must not make the operation fail either: it has to find another name
        // and finish.
        EXPECT_EQ(w.run(wav, mp3, temp, target), 1) << w.name;
        // symlink_status looks at the name itself, where status would follow the link and describe
        // what it points to.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target))) << w.name;
        EXPECT_NEAR(ProbeSeconds(target), 2.0, 0.1) << w.name;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << w.name << " wrote through a link";
        // Only real files are removed, so the planted links are still in place for the next
        // writer.
        for (const auto& e : fs::directory_iterator(temp))
            if (!fs::is_symlink(fs::symlink_status(e.path()))) fs::remove(e.path());
    }
    // The track setters write beside the track's file.
    Loaded src;
    ASSERT_TRUE(src.Load(wav, temp));
    CTrack* first = src.list->GetFirst();
    ASSERT_NE(first, nullptr);
    // Asks for the name that is free now, which the setter would be expected to pick next.
    // Whatever stands at it is then removed to make room for the link.
    const CString next = MakeUniqueFileName(CString(temp), u"wav", u"tmp");
    fs::remove(next.ToUtf8());
    fs::create_symlink(elsewhere + "/setter", next.ToUtf8());
    // 100 stereo frames: two samples each, all of the value 7.
    std::vector<short> samples(2 * 100, 7);
    EXPECT_GT(first->Set16PCMData(samples.data(), 0, 100, 1), 0);
    // The track must end up with a file under another name than the planted one.
    EXPECT_NE(first->strFileName, next);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FileKinds, LongPathsOpenAndLongNamesAreWritten) {
    // A folder path of well over 1 KB, made of names of 200 bytes.
    std::string deep = dir.path().string();
    // Six names of 200 bytes, each with a slash, add 6 * 201 = 1206 bytes to the scratch path,
    // while every single name stays below the usual limit of 255.
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.size(), 1200u);
    fs::copy_file(wav, deep + "/tone.wav");
    fs::copy_file(mp3, deep + "/tone.mp3");
    for (const std::string& source : {deep + "/tone.wav", deep + "/tone.mp3"}) {
        Loaded src;
        // The last 8 characters are the file name, tone.wav or tone.mp3, which keeps the long
        // folder path out of the message.
        EXPECT_TRUE(src.Load(source, temp)) << source.substr(source.size() - 8);
        // 2 s at 22050 Hz are 44100 frames; the 2000 allow for the frames an MP3 encoder adds.
        // Without a list the count is taken as 0, so the check fails instead of reading through
        // null.
        EXPECT_NEAR(static_cast<double>(src.list ? src.list->dwTotalFrames : 0), 44100.0, 2000.0);
    }
    // Target names as long as the file system takes, and the folder path long too.
    const long longest = ::pathconf(deep.c_str(), _PC_NAME_MAX);
    for (const Writer& w : Writers()) {
        std::string name = std::string(w.name) + "-";
        // Fills the name up to the limit exactly: with 255 allowed, "SaveFile-" has 9 characters
        // and gets 246 more. A writer that appended even one character to the target's name for a
        // working file would fail here.
        name += std::string(static_cast<std::size_t>(longest) - name.size(), 'x');
        const std::string target = deep + "/" + name;
        EXPECT_EQ(w.run(deep + "/tone.wav", deep + "/tone.mp3", temp, target), 1) << w.name;
        EXPECT_NEAR(ProbeSeconds(target), 2.0, 0.1) << w.name;
        for (const auto& e : fs::directory_iterator(temp)) fs::remove(e.path());
    }
}

}  // namespace
