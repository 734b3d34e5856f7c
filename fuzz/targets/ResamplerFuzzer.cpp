// The sample-rate converter's own WAV reader and its conversions: each input converted one way, down, up or
// to another width at the same rate, chosen by a hash of the input so that a stored input always takes the
// same way. (Designing the filters of a rate change costs far more than reading a small file; one conversion
// per input keeps the fuzzer at three times the inputs per second.)
#include "FuzzScratch.h"
#include "resampler/WaveResampler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.wav");
    CWaveResampler resampler;
    const CString in(path);
    switch (fuzzsupport::InputHash(data, size) % 3) {
    case 0: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("down.wav")), 8000, 1, 2); break;
    case 1: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("up.wav")), 48000, 2, 3); break;
    default: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("same.wav")), -1, 1, 1); break;
    }
    return 0;
}
