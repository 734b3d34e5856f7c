// Finding and measuring the MPEG audio stream of a file (layers I to III, MPEG-1, 2 and 2.5), with the
// Xing, Info and VBRI headers of variable bit rate files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/WinTypes.h"

namespace tamtag {

// One decoded 4-byte MPEG audio frame header.
struct FrameHeader {
    int version = 0;  // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;    // 1, 2 or 3
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;  // 1 for single channel, 2 otherwise
    int samplesPerFrame = 0;
    int length = 0;    // bytes of the whole frame, header included
    bool crc = false;  // a 16-bit CRC follows the header
};

// Parses the four bytes at p; every reserved value is rejected. A free-format frame (bit rate index 0, whose
// header gives no length) is taken only with `freeBytes`, the length of its stream's frames without padding
// (StreamStart::freeBytes); its bit rate is then the one that length gives.
WINAPI_EXPORT std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, int freeBytes = 0);

// Where a file's MPEG audio begins, and what its Xing, Info or VBRI frame says about it.
struct StreamStart {
    bool found = false;
    std::uint64_t firstFrame = 0;  // offset of the first frame (past leading ID3v2 tags and junk)
    std::uint64_t audioStart = 0;  // offset of the first audio frame: past the Xing/Info/VBRI frame
    std::uint64_t audioEnd = 0;    // end of the frames: the file's end less ID3v1 and APE tags behind them
    FrameHeader head;              // the first frame's header
    // For a free-format stream, the length of its frames without padding: the distance from the first frame
    // to the next; 0 for a stream whose headers give their lengths.
    int freeBytes = 0;
    bool headerFrame = false;  // the first frame is a Xing, Info or VBRI frame, not audio
    bool constant = false;     // an "Info" frame: a constant bit rate stream
    std::uint32_t frames = 0;  // audio frames the header frame counts (0: not given)
    std::uint32_t bytes = 0;   // stream bytes it counts (0: not given)
    // A LAME (or libavcodec) extension of the Info/Xing frame: the encoder's delay and its padding at the
    // end, in samples per channel.
    bool gapless = false;
    int encoderDelay = 0;
    int encoderPadding = 0;
};

// Samples per channel that a decoder gives before the first sample of the encoded signal: the synthesis
// filter bank's delay, as mpg123 and ffmpeg count it.
constexpr int kDecoderDelay = 529;

// Finds the first frame of the named file's MPEG audio and reads its header frame; found = false when the
// file cannot be read or holds no MPEG audio. Reads only the start and the end of the file.
WINAPI_EXPORT StreamStart FindStreamStart(const std::string& path);

// The length of a gapless stream in samples per channel: the frames the header frame counts, less the
// encoder's delay and padding. 0 when the stream is not gapless or the counts make no sense.
WINAPI_EXPORT std::uint64_t GaplessSamples(const StreamStart& start);

// What LoadMp3 reports about a file's MPEG audio.
struct StreamSummary {
    bool valid = false;
    long bitrate = 0;  // bit/s
    int sampleRate = 0;
    int channels = 0;
    std::uint32_t seconds = 0;  // rounded; 1 for any stream shorter than half a second
    double exactSeconds = 0;
    std::uint64_t samples = 0;  // samples per channel of a gapless stream (its encoder's delay and padding
                                // taken off); 0 when the stream does not record them
};

// Measures the MPEG audio stream of the named file (UTF-8 path). Never throws; a file that cannot be read
// or holds no MPEG audio gives valid = false.
WINAPI_EXPORT StreamSummary MeasureMpegStream(const std::string& path);
// The same through a descriptor open for reading on the file, read at explicit offsets and left open.
WINAPI_EXPORT StreamSummary MeasureMpegStream(int descriptor);

}  // namespace tamtag
