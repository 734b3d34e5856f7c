// Ogg Opus files as a host meets them: open (the headers and the last granule position), decode into track
// files, save the tracks as WAV. The Ogg corpus holds Opus streams among its other codecs.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.opus");
    fuzzsupport::RunHostJob(path, {AF_WAV, "out.wav"});
    return 0;
}
