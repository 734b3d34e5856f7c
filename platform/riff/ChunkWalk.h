// The walk through the chunks of a WAV file to its "fmt " and "data" chunks, with each reader's leniency
// given as rules: the converter takes the first chunk as the fmt chunk and skips the ids unread, the WAV
// parser checks the ids, skips every chunk it does not know in any order and lets unset data sizes run to
// the end of the file. Both take RF64 files: the 64-bit sizes of the ds64 chunk stand where the 32-bit fields
// hold 0xFFFFFFFF.
#pragma once

#include "platform/riff/RiffFile.h"
#include "platform/riff/WaveFormat.h"

namespace riff {

struct WaveRules {
    // "RIFF" and "WAVE" are compared (otherwise they are skipped unread).
    bool checkIds = true;
    // The chunk at byte 12 is the fmt chunk, whatever its id (after a ds64 or JUNK chunk there, the one
    // that follows it); later chunks are only looked at for "data". Otherwise the chunks come in any order
    // and every other chunk is skipped.
    bool formatFirst = false;
    // Bytes of the fmt body kept; the rest of a longer body is skipped.
    DWORD formatKeep = 40;
    // A data size left unset (0xFFFFFFFF where no ds64 chunk gives it, or 0 with bytes after it) or larger
    // than the file runs to the end of the file. Otherwise the stored size stands.
    bool dataToEndOfFile = false;
    // No header has more chunks before its audio than this.
    int maxChunks = 4096;
};

struct WaveLayout {
    DWORD riffSize = 0;
    bool rf64 = false;     // "RF64" with a ds64 chunk
    DWORD formatSize = 0;  // the fmt chunk's stored size
    FormatRecord format{};
    unsigned long long dataStart = 0;
    DWORD dataSize = 0;                 // the data chunk's stored size
    unsigned long long dataLength = 0;  // its length after the rules (and the ds64 chunk)
};

enum class WaveVerdict {
    Ok,
    NotRiffWave,       // the ids are not "RIFF" (or "RF64") and "WAVE", or the file is shorter than a header
    Ds64Missing,       // an RF64 file without a ds64 chunk of 28 bytes or more first
    FormatTooShort,    // a fmt chunk of fewer than 16 bytes, or cut off by the end of the file
    ExtensionMissing,  // an extensible fmt chunk without its extension
    NoFormat,          // no fmt chunk
    NoData,            // no data chunk before the end of the file
};

// Reads the header of the WAV file from byte 0. With formatFirst the stream stands at the first byte of the
// data body afterwards (the walk ends there), so that a sequential reader can go on.
WaveVerdict ReadWaveLayout(ByteFile& file, const WaveRules& rules, WaveLayout* layout);

}  // namespace riff
