// WAV files saved at another width and channel count, which goes through the converter graph (file reader,
// WAV parser, format converter, encoder). A save at another rate goes through the resampler, whose own
// target (resampler_fuzzer) takes it.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.wav");
    fuzzsupport::RunHostJob(path, {AF_WAV, "graph.wav", 0, 1, 8});
    return 0;
}
