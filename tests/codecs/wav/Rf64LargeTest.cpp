// WAV files past 4 GiB: a direct save of tracks longer than the 32-bit sizes hold is an RF64 file that
// ffmpeg, sox and libsndfile read whole, as is the WAV file of tracks handed to an encoder, and an RF64 file
// of ffmpeg's is read whole by the WAV codec and the converter's header reader. Each test makes one or two files of 4
// GiB and more (from sparse files, so that only what the code under test writes takes disk space) and removes them; the
// program carries the CTest label `large`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base/TrackFileBridge.h"
#include "codecs/wav/ImportWave.h"
#include "platform/com/HResult.h"
#include "platform/riff/LittleEndian.h"
#include "resampler/WaveHeader.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ErrorOutput;
using testsupport::RunProgram;
using testsupport::ScratchDir;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr unsigned long long kFrameBytes = 4;
// A second more than 4 GiB of stereo 16-bit frames.
constexpr unsigned long long kFrames = (1ull << 32) / kFrameBytes + kRate;
constexpr unsigned long long kDataBytes = kFrames * kFrameBytes;

// Frames that mark the two ends of the samples, so that a reader that starts or ends in the wrong place, or
// wraps a size, reads other values (the rest is silence).
const std::array<std::int16_t, 8> kHead = {101, -102, 103, -104, 105, -106, 107, -108};
const std::array<std::int16_t, 8> kTail = {-201, 202, -203, 204, -205, 206, -207, 208};
constexpr DWORD kMarkFrames = 4;  // of each mark

// Space for `bytes` more in the folder, with a margin for the other users of the disk.
bool HasRoomFor(const std::filesystem::path& folder, unsigned long long bytes) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize > bytes + (2ull << 30);
}

// A headerless sparse file of `bytes` bytes of silence with the two marks at its ends, starting at `offset`.
bool WriteMarkedSilence(const std::string& path, unsigned long long offset, unsigned long long bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok =
        ::ftruncate(fd, static_cast<off_t>(offset + bytes)) == 0 &&
        ::pwrite(fd, kHead.data(), sizeof kHead, static_cast<off_t>(offset)) == sizeof kHead &&
        ::pwrite(fd, kTail.data(), sizeof kTail, static_cast<off_t>(offset + bytes - sizeof kTail)) == sizeof kTail;
    return ::close(fd) == 0 && ok;
}

std::vector<std::int16_t> Samples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(riff::GetLE16(reinterpret_cast<const BYTE*>(bytes.data()) + 2 * i));
    return out;
}

const std::vector<std::int16_t> kTailSamples(kTail.begin(), kTail.end());
const std::vector<std::int16_t> kHeadSamples(kHead.begin(), kHead.end());

// The whole file through libsndfile: its frame count and its first and last marked frames.
struct SndFileRead {
    sf_count_t headerFrames = -1, framesRead = 0;
    std::vector<std::int16_t> head, tail;
};

SndFileRead ReadWithLibsndfile(const std::string& path) {
    SndFileRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return r;
    r.headerFrames = info.frames;
    std::vector<std::int16_t> block(1 << 20);
    std::vector<std::int16_t> last;
    for (;;) {
        const sf_count_t n = sf_readf_short(f, block.data(), static_cast<sf_count_t>(block.size() / kChannels));
        if (n <= 0) break;
        if (r.framesRead == 0) r.head.assign(block.begin(), block.begin() + kHead.size());
        r.framesRead += n;
        last.assign(block.begin(), block.begin() + n * kChannels);
    }
    sf_close(f);
    if (last.size() >= kTail.size()) r.tail.assign(last.end() - kTail.size(), last.end());
    return r;
}

// A track list of one track over a headerless file.
struct TrackSource {
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> list{new CTrackList()};

    TrackSource(const std::string& file, const std::string& temp) {
        info.dwAudioFormat = AF_WAV;
        info.wChannels = kChannels;
        info.wSampleRate = kRate;
        info.wfx.nChannels = kChannels;
        info.wfx.nSamplesPerSec = kRate;
        info.wfx.wBitsPerSample = 16;
        info.wfx.nBlockAlign = kFrameBytes;
        info.wfx.nAvgBytesPerSec = kRate * kFrameBytes;
        info.dwFrames = static_cast<DWORD>(kFrames);
        info.strTempFolder = CString(temp);
        list->Add(new CTrack(&info, CString(file)));
        info.pTrackList = list.get();
    }
};

TEST(Rf64Large, ADirectSavePastFourGiBIsReadWholeByEveryTool) {
    ScratchDir dir;
    if (!HasRoomFor(dir.path(), kDataBytes))
        GTEST_SKIP() << "the scratch folder's file system has no room for a " << kDataBytes << "-byte output";
    const std::string track = dir.file("track.raw"), out = dir.file("out.wav");
    ASSERT_TRUE(WriteMarkedSilence(track, 0, kDataBytes));
    TrackSource source(track, dir.path().string());
    CSoundFileInfo target = source.info;
    target.strFilePath = CString(out);
    CImportWave codec;
    ASSERT_EQ(CImportWave::ChooseSaveRoute(source.info, target), CImportWave::SaveRoute::Direct);
    ASSERT_EQ(codec.SaveFile(&source.info, &target, nullptr), 1);
    std::filesystem::remove(track);
    EXPECT_EQ(target.ullDataSize, kDataBytes);
    EXPECT_EQ(target.dwDataSize, 0xFFFFFFFFu);
    ASSERT_EQ(std::filesystem::file_size(out), 80 + kDataBytes);

    // The header: RF64, the ds64 chunk with the 64-bit sizes, both 32-bit sizes unset.
    std::array<BYTE, 80> h{};
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(out.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(f && std::fread(h.data(), 1, h.size(), f.get()) == h.size());
    }
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RF64");
    EXPECT_EQ(riff::GetLE32(&h[4]), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "ds64");
    EXPECT_EQ(riff::GetLE64(&h[20]), 72 + kDataBytes);
    EXPECT_EQ(riff::GetLE64(&h[28]), kDataBytes);
    EXPECT_EQ(riff::GetLE64(&h[36]), kFrames);
    EXPECT_EQ(std::string(h.begin() + 48, h.begin() + 52), "fmt ");
    EXPECT_EQ(std::string(h.begin() + 72, h.begin() + 76), "data");
    EXPECT_EQ(riff::GetLE32(&h[76]), 0xFFFFFFFFu);

    // ffmpeg and sox decode every frame to the last: the last bytes of their raw output are the last marks.
    const auto lastBytes = [&out](const std::string& decoder) {
        return RunProgram("sh", {"-c", decoder + " | tail -c " + std::to_string(sizeof kTail), "decode", out},
                          ErrorOutput::Discard);
    };
    const auto ffmpegTail = lastBytes("ffmpeg -nostdin -v error -i \"$1\" -c:a pcm_s16le -f s16le -");
    EXPECT_EQ(ffmpegTail.exitCode, 0);
    EXPECT_EQ(Samples(ffmpegTail.output), kTailSamples);
    const auto soxTail = lastBytes("sox \"$1\" -t s16 -");
    EXPECT_EQ(soxTail.exitCode, 0);
    EXPECT_EQ(Samples(soxTail.output), kTailSamples);
    // ... and the length both read from the header.
    const auto probe = RunProgram(
        "ffprobe", {"-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", out}, ErrorOutput::Capture);
    EXPECT_EQ(probe.output, std::to_string(kFrames) + "\n");
    const auto soxLength = RunProgram("sox", {"--i", "-s", out}, ErrorOutput::Capture);
    EXPECT_EQ(soxLength.output, std::to_string(kFrames) + "\n");

    // libsndfile reads every frame.
    const SndFileRead sf = ReadWithLibsndfile(out);
    EXPECT_EQ(sf.headerFrames, static_cast<sf_count_t>(kFrames));
    EXPECT_EQ(sf.framesRead, static_cast<sf_count_t>(kFrames));
    EXPECT_EQ(sf.head, kHeadSamples);
    EXPECT_EQ(sf.tail, kTailSamples);
}

// The WAV file that the AAC and AMR saves hand to their encoders, made from the tracks, is RF64 past 4 GiB too,
// and libsndfile reads it whole.
TEST(Rf64Large, TheTracksWrittenForAnEncoderPastFourGiBAreRf64) {
    ScratchDir dir;
    if (!HasRoomFor(dir.path(), kDataBytes))
        GTEST_SKIP() << "the scratch folder's file system has no room for a " << kDataBytes << "-byte file";
    const std::string track = dir.file("track.raw"), out = dir.file("for-encoder.wav");
    ASSERT_TRUE(WriteMarkedSilence(track, 0, kDataBytes));
    TrackSource source(track, dir.path().string());
    CSoundFileInfo target = source.info;
    const std::atomic<int> stop{0};
    ASSERT_EQ(CTrackFileBridge::WriteTracksToWave(&source.info, &target, CString(out), stop, nullptr), S_OK);
    std::filesystem::remove(track);
    EXPECT_EQ(target.ullDataSize, kDataBytes);
    ASSERT_EQ(std::filesystem::file_size(out), 80 + kDataBytes);
    std::array<BYTE, 80> h{};
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(out.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(f && std::fread(h.data(), 1, h.size(), f.get()) == h.size());
    }
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RF64");
    EXPECT_EQ(riff::GetLE64(&h[28]), kDataBytes);
    const SndFileRead sf = ReadWithLibsndfile(out);
    EXPECT_EQ(sf.framesRead, static_cast<sf_count_t>(kFrames));
    EXPECT_EQ(sf.head, kHeadSamples);
    EXPECT_EQ(sf.tail, kTailSamples);
}

// sox writes a WAV file past 4 GiB with wrapped 32-bit sizes rather than as RF64, so the other writer here is
// ffmpeg (-rf64 auto: a JUNK chunk before fmt that became the ds64 chunk).
TEST(Rf64Large, AnRf64FileOfFfmpegIsReadWhole) {
    ScratchDir dir;
    if (!HasRoomFor(dir.path(), 2 * kDataBytes))
        GTEST_SKIP() << "the scratch folder's file system has no room for two " << kDataBytes << "-byte files";
    const std::string raw = dir.file("in.raw"), in = dir.file("in.wav"), temp = dir.file("tracks");
    ASSERT_TRUE(WriteMarkedSilence(raw, 0, kDataBytes));
    const auto made = RunProgram("ffmpeg",
                                 {"-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(kRate), "-ac",
                                  std::to_string(kChannels), "-i", raw, "-c:a", "pcm_s16le", "-rf64", "auto", in},
                                 ErrorOutput::Capture);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::filesystem::remove(raw);

    // The converter's header reader.
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(in.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(f);
        resampler::WaveInput header;
        ASSERT_TRUE(resampler::ReadWaveInput(f.get(), header));
        EXPECT_EQ(header.dataLength, kDataBytes);
        EXPECT_EQ(header.channels, kChannels);
    }

    // The WAV codec: the record, then every frame into track files.
    std::filesystem::create_directory(temp);
    CImportWave codec;
    CSoundFileInfo info;
    info.strFilePath = CString(in);
    info.strTempFolder = CString(temp);
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    EXPECT_EQ(info.dwFrames, kFrames);
    EXPECT_EQ(info.ullDataSize, kDataBytes);
    EXPECT_EQ(info.dwDataSize, 0xFFFFFFFFu);
    ASSERT_EQ(codec.GetPCMData(&info, nullptr, 0), 1);
    std::unique_ptr<CTrackList> list(info.pTrackList);
    std::filesystem::remove(in);
    ASSERT_TRUE(list && list->GetFirst());
    unsigned long long frames = 0;
    for (CTrack* t = list->GetFirst(); t; t = t->pNext) frames += t->dwFrames;
    EXPECT_EQ(frames, kFrames);
    std::vector<std::int16_t> head(kHead.size()), tail(kTail.size());
    CTrack* first = list->GetFirst();
    CTrack* last = list->GetLast();
    first->Get16PCMSamples(reinterpret_cast<BYTE*>(head.data()), 0, kMarkFrames);
    last->Get16PCMSamples(reinterpret_cast<BYTE*>(tail.data()), last->dwFrames - kMarkFrames, kMarkFrames);
    EXPECT_EQ(head, kHeadSamples);
    EXPECT_EQ(tail, kTailSamples);
}

}  // namespace
