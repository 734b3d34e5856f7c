/*
 * Reads an input WAV header into a plain record and produces the output header in two steps.
 * WriteWaveHeader puts down zero sizes before the first sample, and PatchWaveSizes fills them in
 * from the final file length. The caller keeps ownership of the FILE pointers throughout.
 */
#include "resampler/WaveHeader.h"

#include <sys/types.h>

#include "platform/riff/ChunkWalk.h"
#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/riff/WaveFormat.h"

namespace resampler {

namespace {

// The converter takes the chunk at byte 12 as the fmt chunk and skips the ids unread.
riff::WaveRules ConverterRules() {
    riff::WaveRules rules;
    rules.checkIds = false;
    rules.formatFirst = true;
    rules.formatKeep = kFmtBufferSize;
    rules.dataToEndOfFile = false;
    return rules;
}

}  // namespace

bool ReadWaveInput(std::FILE* f, WaveInput& info) {
    riff::StdioFile file(f);
    riff::WaveLayout layout;
    // info is filled only after the layout has been accepted, so a failure leaves it as the caller
    // passed it.
    if (riff::ReadWaveLayout(file, ConverterRules(), &layout) != riff::WaveVerdict::Ok) return false;
    const WAVEFORMATEX& wfx = layout.format.wfx;
    info.riffSize = layout.riffSize;
    info.fmtLength = layout.formatSize;
    info.formatTag = wfx.wFormatTag;
    info.channels = wfx.nChannels;
    info.sampleRate = wfx.nSamplesPerSec;
    info.byteRate = wfx.nAvgBytesPerSec;
    info.blockAlign = wfx.nBlockAlign;
    info.bitsPerSample = wfx.wBitsPerSample;
    info.dataLength = layout.dataSize;
    return true;
}

bool WriteWaveHeader(std::FILE* f, int channels, std::uint32_t rate, int bytesPerSample) {
    const WAVEFORMATEX wfx =
        riff::PcmWaveFormat(static_cast<WORD>(channels), rate, static_cast<WORD>(bytesPerSample * 8));
    const auto header = riff::CanonicalHeader(wfx, 0, 0);
    return std::fwrite(header.data(), 1, header.size(), f) == header.size();
}

bool PatchWaveSizes(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    const off_t size = ftello(f);
    if (size < static_cast<off_t>(riff::kCanonicalHeaderBytes) || static_cast<std::uint64_t>(size) - 8 > 0xFFFFFFFFull)
        return false;
    riff::StdioFile file(f);
    const auto end = static_cast<unsigned long long>(size);
    // A file of 1044 bytes gives a data size of 1000 and a RIFF size of 1036. The lower bound
    // above keeps both subtractions from wrapping around.
    const auto data = static_cast<DWORD>(end - riff::kCanonicalHeaderBytes);
    if (!riff::FinishWaveFile(file, riff::kDataChunkOffset, end, data, static_cast<DWORD>(end - 8))) return false;
    // Flushing here brings out write errors that buffering has held back.
    return std::fflush(f) == 0;
}

}  // namespace resampler
