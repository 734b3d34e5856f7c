/*
 * Translates between the converter's plain header structs and the shared RIFF code, which does the
 * parsing and the layout. Output takes two calls around the sample data: WriteWaveHeader puts down
 * a header with zero sizes, and PatchWaveSizes, after the last sample, derives the sizes from the
 * file's length. The WaveOutputHeader filled by the first call must reach the second unchanged,
 * since it tells which header length to subtract.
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
    // On failure info keeps its previous contents, as nothing is copied before the verdict.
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
    info.dataLength = layout.dataLength;
    return true;
}

bool WriteWaveHeader(std::FILE* f, int channels, std::uint32_t rate, int bytesPerSample, std::uint64_t dataBytes,
                     WaveOutputHeader* header) {
    // The casts keep 16 bits, so the caller must bound the channel count first, as ResampleFile
    // does.
    const WAVEFORMATEX wfx =
        riff::PcmWaveFormat(static_cast<WORD>(channels), rate, static_cast<WORD>(bytesPerSample * 8));
    header->ds64Room = riff::NeedsRf64(dataBytes);
    header->blockAlign = wfx.nBlockAlign;
    if (header->ds64Room) {
        const auto reserved = riff::ReservedHeader(wfx, 0, 0);
        return std::fwrite(reserved.data(), 1, reserved.size(), f) == reserved.size();
    }
    const auto canonical = riff::CanonicalHeader(wfx, 0, 0);
    return std::fwrite(canonical.data(), 1, canonical.size(), f) == canonical.size();
}

bool PatchWaveSizes(std::FILE* f, const WaveOutputHeader& header) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    const off_t size = ftello(f);
    const DWORD headerBytes = header.ds64Room ? riff::kReservedHeaderBytes : riff::kCanonicalHeaderBytes;
    // Without this check the unsigned subtraction for dataBytes would wrap.
    if (size < static_cast<off_t>(headerBytes)) return false;
    riff::StdioFile file(f);
    riff::WaveEnd end;
    end.dataEnd = static_cast<unsigned long long>(size);
    // The data chunk's id and size are the header's last 8 bytes. A 1044-byte file with the
    // 44-byte header gives dataChunkPos 36, dataBytes 1000 and riffSize 1036; blockAlign 4 makes
    // that 250 frames.
    end.dataChunkPos = headerBytes - 8;
    end.dataBytes = end.dataEnd - headerBytes;
    end.riffSize = end.dataEnd - 8;
    end.ds64Room = header.ds64Room;
    end.frames = header.blockAlign > 0 ? end.dataBytes / static_cast<unsigned long long>(header.blockAlign) : 0;
    if (!riff::FinishWaveFile(file, end)) return false;
    // Flushing here brings out write errors still hidden in the stdio buffer.
    return std::fflush(f) == 0;
}

}  // namespace resampler
