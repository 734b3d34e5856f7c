// FLAC files as a host meets them: open (the frames of a stream that tells no length counted), decode into
// track files, save the tracks as FLAC through libFLAC's encoder, with a host window that checks the
// progress of the decode and of the save.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.flac");
    fuzzsupport::RunHostJob(path, {AF_FLAC, "out.flac"}, &fuzzsupport::ThreadWindow());
    return 0;
}
