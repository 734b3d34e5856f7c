// WAV files encoded to AAC as a host does it, with a host window that checks the progress: decoded into
// tracks and saved as AAC in ADTS or as M4A, or converted in one call by the facade's ConvertToAAC (one of
// the three per input, chosen by a hash of the input so that a stored input always takes the same way).
#include "FuzzScratch.h"
#include "HostJob.h"
#include "facade/AudioImport.h"
#include "record/SoundFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareWaveInput(data, size, "input.wav");
    fuzzsupport::CProgressWindow& wnd = fuzzsupport::ThreadWindow();
    switch (fuzzsupport::InputHash(data, size) % 3) {
    case 0: fuzzsupport::RunHostJob(path, {AF_AAC, "out.aac"}, &wnd); break;
    case 1: fuzzsupport::RunHostJob(path, {AF_M4A, "out.m4a"}, &wnd); break;
    default: {
        CAudioImport facade;
        CSoundFileInfo source, target;
        source.strFilePath = path;
        source.strTempFolder = fuzzsupport::TempFolder();
        if (facade.OpenFile(CString(path), &source) != 1) break;
        target.dwAudioFormat = AF_M4A;
        target.strFilePath = fuzzsupport::ScratchPath("converted.m4a");
        target.strTempFolder = source.strTempFolder;
        wnd.Begin();
        facade.ConvertToAAC(&source, &target, &wnd, 0);
        wnd.Deliver();
        break;
    }
    }
    return 0;
}
