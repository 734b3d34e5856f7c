// What the program reads of a file's bytes itself, besides the library: the format its first bytes name, the
// codec of an Ogg file's first stream, the sample entry and length of an MP4 file's sound track (a walk of
// its boxes), the frames of ADTS and AMR streams and the links of Ogg files. Any bytes give an answer or
// none, read within the file, in a bounded walk.
#include <cstdlib>

#include "FuzzScratch.h"
#include "cli/media/FileContent.h"
#include "cli/media/FrameStreamLength.h"
#include "cli/media/Mp4SoundTrack.h"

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
    return 0;
}
