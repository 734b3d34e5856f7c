// WAV files decoded into tracks and saved as QCP by our own QCELP-13K encoder, at a variable rate or all at full
// rate (by a hash of the input, so that a stored input always takes the same way), with a host window that
// checks the progress of the decode and of the save; the QCP file written is then opened and decoded back as
// a host that received it would. The input's rate is one real files carry (PrepareWaveInput), as for the
// other encoder targets: at a few hertz a few kilobytes are hours of speech at 8 kHz.
#include <filesystem>

#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareWaveInput(data, size, "input.wav");
    fuzzsupport::SaveTarget target{AF_QCP, "out.qcp"};
    if (fuzzsupport::InputHash(data, size) % 2 == 0) target.bitRate = 14000;
    fuzzsupport::RunHostJob(path, target, &fuzzsupport::ThreadWindow());
    const std::string written = fuzzsupport::ScratchPath("out.qcp");
    std::error_code error;
    if (std::filesystem::exists(written, error)) fuzzsupport::RunHostJob(written, {AF_WAV, "back.wav"});
    return 0;
}
