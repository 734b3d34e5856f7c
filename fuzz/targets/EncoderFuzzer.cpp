// WAV files decoded into tracks and saved through the MP3 or the AMR encoder (one of them per input, chosen
// by a hash of the input so that a stored input always takes the same way), with a host window that checks
// the progress of the decode and of the save. The AAC encoders have a target of their own
// (aac_encoder_fuzzer): FFmpeg's encoder costs ten times more per input than these two.
#include "FuzzScratch.h"
#include "HostJob.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::HoldEncoderLibrary();
    const std::string path = fuzzsupport::PrepareWaveInput(data, size, "input.wav");
    if (fuzzsupport::InputHash(data, size) % 2 == 0)
        fuzzsupport::RunHostJob(path, {AF_MP3, "out.mp3"}, &fuzzsupport::ThreadWindow());
    else
        fuzzsupport::RunHostJob(path, {AF_AMR, "out.amr"}, &fuzzsupport::ThreadWindow());
    return 0;
}
