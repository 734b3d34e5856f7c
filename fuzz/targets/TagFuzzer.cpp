// The tag library on any file: the music header summary and the ID3v1/ID3v2 tags it reads, then the tags
// written into a copy of a small valid MPEG stream.
#include <fstream>

#include "FuzzScratch.h"
#include "platform/tag/TamID3Tag.h"

namespace {

// Three MPEG-1 layer III frames of silence at 128 kbit/s, 44.1 kHz (417 bytes each, header and zeros).
void WriteSmallStream(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 3; ++i) {
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x64};
        out.write(reinterpret_cast<const char*>(header), 4);
        for (int b = 4; b < 417; ++b) out.put('\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.mp3");
    CTamID3Tag tag;
    tag.LoadMp3(CString(path));
    const std::string copy = fuzzsupport::ScratchPath("copy.mp3");
    WriteSmallStream(copy);
    tag.SaveMp3(CString(copy), 1);
    CTamID3Tag again;
    again.LoadMp3(CString(copy));
    return 0;
}
