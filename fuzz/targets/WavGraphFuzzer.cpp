// WAV files saved at another width and channel count, which goes through the converter graph (file reader,
// WAV parser, format converter, encoder), or at another rate, which goes through the resampler: one of the
// two per input, chosen by a hash of the input so that a stored input always takes the same way.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.wav");
    if (fuzzsupport::InputHash(data, size) % 2 == 0)
        fuzzsupport::RunHostJob(path, {AF_WAV, "graph.wav", 0, 1, 8});
    else
        fuzzsupport::RunHostJob(path, {AF_WAV, "rate.wav", 22050, 0, 0});
    return 0;
}
