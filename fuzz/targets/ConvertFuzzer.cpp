// Files the facade has no codec of its own for (FLAC, Opus and whatever else the platform plays) converted
// to WAV in one call, as a host does: the generic converter builds the file's playback graph and puts the
// encoder in place of its sound renderer.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.bin");
    fuzzsupport::RunWaveConversion(path, AF_CONVERT, "out.wav");
    return 0;
}
