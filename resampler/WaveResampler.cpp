#include "resampler/WaveResampler.h"

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Text.h"
#include "record/SoundFileInfo.h"
#include "resampler/Dither.h"
#include "resampler/RateConverter.h"
#include "resampler/SampleCodec.h"
#include "resampler/WaveHeader.h"

IMPLEMENT_DYNAMIC(CWaveResampler, CWnd)

namespace {

// The process-wide progress bookkeeping: one conversion at a time reports through it.
struct ProgressBook {
    std::atomic<long long> startTime{0};
    // -1 equals no percentage, so the first report after a reset gets through.
    std::atomic<int> lastPercent{-1};
    std::atomic<int> lastElapsed{0};
};

ProgressBook g_progress;

std::atomic<int> g_dither{RESAMPLER_DITHER_NONE};

// The dither of a conversion from inWidth (a width of SampleCodec.h) to outBytes.
resampler::DitherKind DitherFor(int inWidth, int outBytes) {
    const bool narrower = inWidth == resampler::kFloat32Input || inWidth == resampler::kFloat64Input ||
                          outBytes < resampler::InputSampleBytes(inWidth);
    if (!narrower) return resampler::DitherKind::None;
    switch (g_dither.load(std::memory_order_relaxed)) {
    case RESAMPLER_DITHER_TPDF: return resampler::DitherKind::Tpdf;
    case RESAMPLER_DITHER_SHAPED: return resampler::DitherKind::Shaped;
    default: return resampler::DitherKind::None;
    }
}

constexpr std::uint64_t kProgressStep = 262144;  // samples between two looks at the progress

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Gives the path in the ANSI code page for stat and remove, or an empty string on failure. Length
// -1 makes the sizes include the terminating null: a.wav counts as 6, and the final resize brings
// it to 5.
std::string Narrow(const CString& path) {
    const int size = WideCharToMultiByte(CP_ACP, 0, path.GetString(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, path.GetString(), -1, out.data(), size, nullptr, nullptr) != size) return {};
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// True when both paths name one existing file: writing the output would destroy the input.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Comparing device and inode instead of names also recognises links and different spellings of
    // one path. An output that does not exist yet fails stat and counts as a different file.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

CWaveResampler::CWaveResampler() : m_pHostWindow(nullptr) {}

CWaveResampler::~CWaveResampler() = default;

void CWaveResampler::SetHostWindow(CWnd* pHostWindow) { m_pHostWindow = pHostWindow; }

void CWaveResampler::SetDither(int nDither) { g_dither.store(nDither, std::memory_order_relaxed); }

void CWaveResampler::ResetProgress() {
    g_progress.startTime = static_cast<long long>(std::time(nullptr));
    g_progress.lastPercent = -1;
    g_progress.lastElapsed = 0;
}

void CWaveResampler::ReportProgress(double fraction) {
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const int percent = static_cast<int>(std::trunc(fraction * 100.0));
    const int elapsed = static_cast<int>(static_cast<long long>(std::time(nullptr)) - g_progress.startTime);
    if (percent == g_progress.lastPercent && elapsed == g_progress.lastElapsed) return;
    if (percent < 100) win32::SendToWindow(m_pHostWindow, WM_IMPORT_PROGRESS, 1000, static_cast<LPARAM>(percent) * 10);
    g_progress.lastPercent = percent;
    g_progress.lastElapsed = elapsed;
}

int CWaveResampler::ResampleFile(const CString& strInputPath, const CString& strOutputPath, int nOutputRate,
                                 int nChannels, int nOutputBytesPerSample) {
    const std::string inPath = Narrow(strInputPath), outPath = Narrow(strOutputPath);
    if (inPath.empty() || outPath.empty() || nChannels <= 0 || nChannels > 0xFFFF) return 0;
    FilePtr in(::fdopen(OpenRegularFileW(strInputPath), "rb"));
    if (!in) return 0;

    resampler::WaveInput info;
    if (!resampler::ReadWaveInput(in.get(), info)) return 0;
    // Integer PCM or IEEE float, in the plain or the extensible record.
    const bool isFloat = info.formatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (info.formatTag != WAVE_FORMAT_PCM && !isFloat) return 0;
    if (info.sampleRate == 0 || info.byteRate == 0 || info.sampleRate > INT_MAX) return 0;
    const std::uint64_t inBytes = info.byteRate / (static_cast<std::uint64_t>(info.sampleRate) * nChannels);
    if (isFloat ? inBytes != 4 && inBytes != 8 : inBytes < 1 || inBytes > 4) return 0;
    const int inWidth = !isFloat       ? static_cast<int>(inBytes)
                        : inBytes == 8 ? resampler::kFloat64Input
                                       : resampler::kFloat32Input;

    int outBytes = nOutputBytesPerSample;
    if (outBytes == -1)
        outBytes = inBytes <= 2 ? 2 : 3;
    else if (outBytes < 1 || outBytes > 3)
        return 0;
    const int inRate = static_cast<int>(info.sampleRate);
    const int outRate = nOutputRate == -1 ? inRate : nOutputRate;
    if (outRate <= 0) return 0;
    // The output header has to hold the byte rate and the block alignment.
    if (static_cast<std::uint64_t>(outBytes) * static_cast<std::uint64_t>(outRate) * nChannels > 0xFFFFFFFFull ||
        nChannels * outBytes > 0xFFFF)
        return 0;
    if (inRate != outRate && (nChannels > kMaxRateChannels || !resampler::RateRatioSupported(inRate, outRate)))
        return 0;
    if (SameFile(inPath, outPath)) return 0;

    // The conversions count frames in 32 bits: an RF64 input of more frames would be cut short, so it is refused.
    const std::uint64_t inputFrames = info.dataLength / inBytes / static_cast<std::uint32_t>(nChannels);
    if (inputFrames > 0xFFFFFFFFull) return 0;
    const auto frames = static_cast<DWORD>(inputFrames);
    FilePtr out(::fdopen(CreateFileDescriptorW(strOutputPath, GENERIC_WRITE, CREATE_ALWAYS), "wb"));
    if (!out) return 0;
    // Only a regular file is removed after a failure, never a device the output was sent to.
    struct stat outStat {};
    const bool regular = ::fstat(fileno(out.get()), &outStat) == 0 && S_ISREG(outStat.st_mode);

    // The output's length is the ratio's share of the input's, give or take the filter's edges: with a second
    // more, the header leaves room for RF64 wherever the output may pass the 32-bit sizes.
    const std::uint64_t outFrames =
        static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(outRate) / static_cast<std::uint64_t>(inRate) +
        static_cast<std::uint64_t>(outRate);
    resampler::WaveOutputHeader header;
    bool ok = resampler::WriteWaveHeader(out.get(), nChannels, static_cast<std::uint32_t>(outRate), outBytes,
                                         outFrames * static_cast<std::uint64_t>(nChannels * outBytes), &header);
    if (ok) {
        int result = 0;
        // The exception fence of the conversion: buffers, tables and channel threads that cannot be had end
        // it as a failure, and the partial output is removed below.
        try {
            if (inRate < outRate)
                result = ConvertUp(in.get(), out.get(), nChannels, inWidth, outBytes, inRate, outRate, frames);
            else if (inRate > outRate)
                result = ConvertDown(in.get(), out.get(), nChannels, inWidth, outBytes, inRate, outRate, frames);
            else
                result = ConvertSameRate(in.get(), out.get(), nChannels, inWidth, outBytes, frames);
        } catch (const std::exception&) {
            result = 0;
        }
        // A read error is not the end of the input: the output would be silently cut short.
        ok = result == 1 && !std::ferror(in.get());
    }
    ok = ok && resampler::PatchWaveSizes(out.get(), header);
    if (std::fclose(out.release()) != 0) ok = false;
    if (!ok) {
        if (regular) std::remove(outPath.c_str());
        return 0;
    }
    return 1;
}

int CWaveResampler::ConvertSameRate(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes,
                                    DWORD dwFrames) {
    if (!pIn || !pOut || nChannels <= 0 || !resampler::ValidInputWidth(nInBytes) || nOutBytes < 1 || nOutBytes > 3)
        return 0;
    const int inBytes = resampler::InputSampleBytes(nInBytes);
    ResetProgress();
    const std::uint64_t total = static_cast<std::uint64_t>(nChannels) * dwFrames;
    if (total < 1) {
        ReportProgress(1.0);
        return 1;
    }
    // Samples go one after another in file order, whatever the channel; blocks of a quarter of the
    // progress step keep the looks at the progress on the same sample counts.
    constexpr std::size_t kBlock = kProgressStep / 4;
    std::vector<std::uint8_t> raw(kBlock * static_cast<std::size_t>(inBytes));
    std::vector<float> samples(kBlock);
    std::vector<std::uint8_t> bytes(kBlock * static_cast<std::size_t>(nOutBytes));
    resampler::CDither dither(DitherFor(nInBytes, nOutBytes), nChannels, nOutBytes);
    std::vector<double> dithered(dither.Kind() == resampler::DitherKind::None ? 0 : kBlock);
    std::uint64_t count = 0;
    while (count < total) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - count));
        const std::size_t got = std::fread(raw.data(), 1, want * inBytes, pIn) / static_cast<std::size_t>(inBytes);
        resampler::DecodeSamples(raw.data(), nInBytes, got, samples.data());
        if (dithered.empty()) {
            resampler::QuantiseSamples(samples.data(), got, nOutBytes, bytes.data());
        } else {
            std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(got), dithered.begin());
            dither.ApplyInterleaved(dithered.data(), got, static_cast<int>(count % static_cast<unsigned>(nChannels)));
            resampler::QuantiseSamples(dithered.data(), got, nOutBytes, bytes.data());
        }
        const std::size_t size = got * static_cast<std::size_t>(nOutBytes);
        if (std::fwrite(bytes.data(), 1, size, pOut) != size) return 0;
        count += got;
        if (got < want) break;
        if (count % kProgressStep == 0) ReportProgress(static_cast<double>(count) / static_cast<double>(total));
    }
    ReportProgress(1.0);
    return 1;
}

namespace {

resampler::ConversionStreams Streams(std::FILE* in, std::FILE* out, int channels, int inBytes, int outBytes,
                                     DWORD frames) {
    resampler::ConversionStreams s;
    s.dither = DitherFor(inBytes, outBytes);
    s.in = in;
    s.out = out;
    s.channels = channels;
    s.inBytes = inBytes;
    s.outBytes = outBytes;
    s.frames = frames;
    return s;
}

}  // namespace

int CWaveResampler::ConvertUp(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes, int nInRate,
                              int nOutRate, DWORD dwFrames) {
    const resampler::ConversionProgress progress{[] { ResetProgress(); }, [this](double f) { ReportProgress(f); }};
    // The namespace has to be spelled out: inside this member a plain ConvertUp would find the
    // member itself.
    return resampler::ConvertUp(Streams(pIn, pOut, nChannels, nInBytes, nOutBytes, dwFrames), nInRate, nOutRate,
                                progress);
}

int CWaveResampler::ConvertDown(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes,
                                int nInRate, int nOutRate, DWORD dwFrames) {
    // ResetProgress is static and needs no capture, while ReportProgress reads this object's host
    // window.
    const resampler::ConversionProgress progress{[] { ResetProgress(); }, [this](double f) { ReportProgress(f); }};
    return resampler::ConvertDown(Streams(pIn, pOut, nChannels, nInBytes, nOutBytes, dwFrames), nInRate, nOutRate,
                                  progress);
}
