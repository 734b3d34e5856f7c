// MPEG audio files as a host meets them: open (frame scan, Xing/Info/VBRI headers, tags), decode with
// libmad into track files, save the tracks as WAV.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.mp3");
    fuzzsupport::RunHostJob(path, {AF_WAV, "out.wav"});
    return 0;
}
