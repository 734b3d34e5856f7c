// Any file through the facade's conversion entries, as the program's convert command calls them, with a host
// window that checks the progress: to WAV at 44100 Hz, to WAV in steps with a length limit, to MP3 in one
// call, or to WAV and that WAV to MP3 (one of the four per input, chosen by a hash of the input so that a
// stored input always takes the same way). The file is named and opened by its first bytes, as the
// program does by its extension; a file of no format the facade opens goes to the generic converter.
#include <cstring>

#include "FuzzScratch.h"
#include "HostJob.h"
#include "facade/AudioImport.h"
#include "record/SoundFileInfo.h"

namespace {

// The extension of the format the first bytes say, or "bin".
const char* ExtensionOf(const std::uint8_t* d, std::size_t n) {
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t m = std::strlen(magic);
        return n >= at + m && std::memcmp(d + at, magic, m) == 0;
    };
    if (starts("RIFF")) return "wav";
    if (starts("OggS")) return "ogg";
    if (starts("#!AMR")) return "amr";
    if (starts("ftyp", 4)) return "m4a";
    if (starts("\x30\x26\xB2\x75")) return "wma";
    if (starts("ID3")) return "mp3";
    // A frame sync: layer bits 00 are ADTS, any other MPEG audio.
    if (n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0) return (d[1] & 0x06) == 0 ? "aac" : "mp3";
    return "bin";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::HoldEncoderLibrary();
    const char* ext = ExtensionOf(data, size);
    const std::string path = fuzzsupport::PrepareInput(data, size, std::string("input.") + ext);
    fuzzsupport::CProgressWindow& wnd = fuzzsupport::ThreadWindow();
    CAudioImport facade;
    CSoundFileInfo source;
    source.strFilePath = path;
    source.strTempFolder = fuzzsupport::TempFolder();
    if (std::strcmp(ext, "bin") == 0)
        source.dwAudioFormat = AF_CONVERT;
    else if (facade.OpenFile(CString(path), &source) != 1)
        return 0;
    const bool fromWave = source.dwAudioFormat == AF_WAV;
    CSoundFileInfo target;
    target.dwAudioFormat = AF_MP3;
    target.strTempFolder = source.strTempFolder;
    target.dwBitRate = 32;
    const CString wave(fuzzsupport::ScratchPath("out.wav"));
    wnd.Begin();
    switch (fuzzsupport::InputHash(data, size) % 4) {
    case 0: facade.ConvertToWave(&source, wave, &wnd, 0, 1, 0); break;
    case 1: facade.ConvertToWave(&source, wave, &wnd, 1, 0, 4); break;
    case 2:
        target.strFilePath = fuzzsupport::ScratchPath("out.mp3");
        facade.ConvertToMP3(&source, &target, &wnd, 0);
        break;
    default:
        if (!fromWave && facade.ConvertToWave(&source, wave, &wnd, 0, 0, 0) != 1) break;
        target.strFilePath = fuzzsupport::ScratchPath("out.mp3");
        target.dwBitRate = 32000;
        wnd.Begin();
        facade.WaveConvert(fromWave ? CString(path) : wave, &target, &wnd, 0);
        break;
    }
    wnd.Deliver();
    return 0;
}
