// Ogg Vorbis files as a host meets them: open (the Ogg filter's description), decode into track files,
// save the tracks as WAV.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.ogg");
    fuzzsupport::RunHostJob(path, {AF_WAV, "out.wav"});
    return 0;
}
