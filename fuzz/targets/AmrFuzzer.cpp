// AMR narrow-band files (and AMR in 3GP) as a host meets them: open, decode into the one track file the
// codec adopts, save it as WAV.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.amr");
    fuzzsupport::RunHostJob(path, {AF_WAV, "out.wav"});
    return 0;
}
