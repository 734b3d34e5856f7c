// What the program reads of a file's bytes itself, besides the library: the format its first bytes name, the
// codec of an Ogg file's first stream, the sample entry and length of an MP4 file's sound track (a walk of
// its boxes), the frames of ADTS and AMR streams, the links of Ogg files, the length of an MPEG audio stream
// (its frame headers walked) and the fmt and data chunks of a WAV file. Any bytes give an answer or none,
// read within the file, in a bounded walk.
#include <cstdlib>

#include "FuzzScratch.h"
#include "cli/media/FileContent.h"
#include "cli/media/FrameStreamLength.h"
#include "cli/media/Mp4SoundTrack.h"
#include "cli/media/MpegStream.h"
#include "cli/media/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.m4a");
    const std::string head = cli::FileHead(path);
    if (head.size() > cli::kContentHead || head.size() > size) std::abort();
    cli::FormatOfContent(head);
    cli::OggStreamOfContent(head);
    const cli::Mp4SoundTrack track = cli::ReadMp4SoundTrack(path);
    if ((!track.entry.empty() && track.entry.size() != 4) || !(track.seconds >= 0)) std::abort();
    cli::Mp4CodecName(track.entry);
    if (!(cli::AdtsSeconds(path) >= 0) || !(cli::AmrSeconds(path) >= 0) || !(cli::OggVorbisSeconds(path) >= 0))
        std::abort();
    const cli::MpegLength mpeg = cli::MeasureMpegLength(path);
    if (!(mpeg.seconds >= 0) || (!mpeg.found && (mpeg.samples || mpeg.seconds > 0))) std::abort();
    cli::WaveFormat wave;
    if (cli::ReadWaveFormat(path, wave) && wave.dataOffset > size) std::abort();
    cli::WaveFormatTag(path);
    return 0;
}
