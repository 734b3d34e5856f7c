// The sample-rate converter's own WAV reader and its conversions, with the channel count the input's header
// gives, as the program passes it: each input converted one way, down, up or to another width at the same
// rate, chosen by a hash of the input so that a stored input always takes the same way. (Designing the
// filters of a rate change costs far more than reading a small file; one conversion per input keeps the
// fuzzer at three times the inputs per second.)
#include <cstdio>
#include <memory>

#include "FuzzScratch.h"
#include "resampler/WaveHeader.h"
#include "resampler/WaveResampler.h"

namespace {

// The header's channel count; 0 when the file has no header the converter reads.
int HeaderChannels(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    resampler::WaveInput info;
    return f && resampler::ReadWaveInput(f.get(), info) ? info.channels : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.wav");
    const int channels = HeaderChannels(path);
    if (channels == 0) return 0;
    CWaveResampler resampler;
    const CString in(path);
    switch (fuzzsupport::InputHash(data, size) % 3) {
    case 0: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("down.wav")), 8000, channels, 2); break;
    case 1: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("up.wav")), 48000, channels, 3); break;
    default: resampler.ResampleFile(in, CString(fuzzsupport::ScratchPath("same.wav")), -1, channels, 1); break;
    }
    return 0;
}
