/*
 * Rewrites a 16-bit PCM WAV file with another channel count, block by block, and can chain that
 * step after a sample-rate conversion. ConvertWaveChannels checks the input before it creates the
 * output, writes a header from the input's stated length, converts the blocks and patches the
 * sizes last. ResampleWaveChannels has the resampler write the target directly when the channel
 * counts match, and otherwise goes through an intermediate file. Both return 1 for success and 0
 * for failure.
 */
#include "resampler/ChannelConverter.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff/ChannelMix.h"
#include "platform/riff/LittleEndian.h"
#include "platform/win32/Files.h"
#include "resampler/WaveHeader.h"
#include "resampler/WaveResampler.h"

namespace resampler {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Compares device and inode, so two spellings of a path, or a link and its target, count as one
// file. A path that stat cannot reach, such as an output not yet created, counts as different.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

int ConvertWaveChannels(const CString& inputPath, const CString& outputPath, int outputChannels) {
    const std::string inPath = inputPath.ToUtf8(), outPath = outputPath.ToUtf8();
    // CREATE_ALWAYS below would empty the input if both paths named one file. The limit of 32767
    // channels keeps a frame, at 2 bytes per channel, within 16 bits: 65534 at most.
    if (outputChannels < 1 || outputChannels > 0xFFFF / 2 || SameFile(inPath, outPath)) return 0;
    FilePtr in(::fdopen(OpenRegularFileW(inputPath), "rb"));
    if (!in) return 0;
    WaveInput info;
    if (!ReadWaveInput(in.get(), info) || info.formatTag != 1 || info.bitsPerSample != 16 || info.channels == 0 ||
        info.sampleRate == 0)
        return 0;
    const int inChannels = info.channels;
    const std::vector<double> downmix = riff::DownmixGains(inChannels, outputChannels);
    // Equal counts are copied and mono is duplicated, so neither needs gains; any other pair does.
    if (inChannels != outputChannels && inChannels != 1 && downmix.empty()) return 0;
    if (static_cast<std::uint64_t>(info.sampleRate) * 2 * static_cast<std::uint64_t>(outputChannels) > 0xFFFFFFFFull)
        return 0;

    FilePtr out(::fdopen(CreateFileDescriptorW(outputPath, GENERIC_WRITE, CREATE_ALWAYS), "wb"));
    if (!out) return 0;
    // Only a regular file is removed after a failure, never a device the output was sent to.
    struct stat outStat {};
    const bool regular = ::fstat(fileno(out.get()), &outStat) == 0 && S_ISREG(outStat.st_mode);
    const std::size_t inFrame = 2 * static_cast<std::size_t>(inChannels);
    const std::size_t outFrame = 2 * static_cast<std::size_t>(outputChannels);
    // Whole frames only: 10 data bytes of stereo, at 4 bytes a frame, give 2 frames.
    std::uint64_t left = info.dataLength / inFrame;
    WaveOutputHeader header;
    bool ok = WriteWaveHeader(out.get(), outputChannels, info.sampleRate, 2, left * outFrame, &header);
    // Blocks of at most 16384 frames and 1 MB on either side, at least one frame: a header's channel count
    // (up to 65535) never sizes more than the block.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    // Stereo to mono gets the full 16384 frames; 65535 input channels make 131070-byte frames, so
    // a block holds 8.
    const std::size_t block =
        std::max<std::size_t>(1, std::min<std::size_t>(16384, kBlockBytes / std::max(inFrame, outFrame)));
    std::vector<std::uint8_t> src(block * inFrame), dst(block * outFrame);
    std::vector<std::int16_t> samples, mixed;
    while (ok && left > 0) {
        const std::size_t want = left < block ? static_cast<std::size_t>(left) : block;
        const std::size_t got = std::fread(src.data(), 1, want * inFrame, in.get()) / inFrame;
        if (!downmix.empty()) {
            samples.resize(got * static_cast<std::size_t>(inChannels));
            mixed.resize(got * static_cast<std::size_t>(outputChannels));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(riff::GetLE16(src.data() + 2 * i));
            riff::MixFrames(downmix, samples.data(), inChannels, got, mixed.data(), outputChannels);
            for (std::size_t i = 0; i < mixed.size(); ++i)
                riff::PutLE16(dst.data() + 2 * i, static_cast<std::uint16_t>(mixed[i]));
        } else {
            for (std::size_t f = 0; f < got; ++f) {
                const std::uint8_t* s = src.data() + f * inFrame;
                std::uint8_t* d = dst.data() + f * outFrame;
                if (inChannels == outputChannels) {
                    for (std::size_t b = 0; b < inFrame; ++b) d[b] = s[b];
                } else {
                    for (int c = 0; c < outputChannels; ++c) {
                        d[2 * c] = s[0];
                        d[2 * c + 1] = s[1];
                    }
                }
            }
        }
        ok = std::fwrite(dst.data(), 1, got * outFrame, out.get()) == got * outFrame;
        left -= got;
        // A short read ends the loop without failing by itself; the ferror check below tells a
        // read error from an early end.
        if (got < want) break;
    }
    ok = ok && !std::ferror(in.get()) && PatchWaveSizes(out.get(), header);
    // Closing flushes buffered bytes, so a write can still fail here; release() hands over the
    // pointer so that it is not closed twice.
    if (std::fclose(out.release()) != 0) ok = false;
    if (!ok) {
        if (regular) std::remove(outPath.c_str());
        return 0;
    }
    return 1;
}

int ResampleWaveChannels(CWnd* wnd, const CString& inputPath, int inputChannels, const CString& outputPath,
                         int outputRate, int outputChannels, const CString& intermediatePath) {
    CWaveResampler resampler;
    resampler.SetHostWindow(wnd);
    if (inputChannels == outputChannels)
        return resampler.ResampleFile(inputPath, outputPath, outputRate, inputChannels, 2) ? 1 : 0;
    if (intermediatePath.IsEmpty()) return 0;
    int ok = 0;
    if (resampler.ResampleFile(inputPath, intermediatePath, outputRate, inputChannels, 2))
        ok = ConvertWaveChannels(intermediatePath, outputPath, outputChannels);
    // Runs whether or not either step succeeded, so the intermediate file does not outlive the
    // call.
    DeleteFileW(intermediatePath);
    return ok;
}

}  // namespace resampler
