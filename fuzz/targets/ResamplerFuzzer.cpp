// The sample-rate converter's own WAV reader and its conversions: one input, converted down, up and to
// another width at the same rate.
#include "FuzzScratch.h"
#include "resampler/WaveResampler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.wav");
    CWaveResampler resampler;
    const CString in(path);
    resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("down.wav")), 8000, 1, 2);
    resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("up.wav")), 48000, 2, 3);
    resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("same.wav")), -1, 1, 1);
    return 0;
}
