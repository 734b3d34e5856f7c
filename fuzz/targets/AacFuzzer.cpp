// AAC in ADTS, MP4, M4A and 3GP files as a host meets them: open (the media source filter's probe), decode
// into track files through the decoding graph, save the tracks as WAV.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.m4a");
    fuzzsupport::RunHostJob(path, {AF_WAV, "out.wav"});
    return 0;
}
