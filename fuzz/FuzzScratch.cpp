/*
 * Gives fuzz targets a per-process folder and puts each input there as a real file. The first call
 * that needs a path creates the folder through ScratchFolder, which also registers its removal at
 * exit; later calls reuse the stored name. PrepareWaveInput patches a copy of the bytes and hands
 * it to PrepareInput, which clears the folder before writing, so files from an earlier input are
 * gone by then.
 */
#include "FuzzScratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fuzzsupport {
namespace fs = std::filesystem;

namespace {

void RemoveScratch();

std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonvey-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
    if (!mkdtemp(pattern.data())) {
        std::perror("sonvey fuzz: cannot make a scratch folder");
        std::abort();
    }
    std::atexit(RemoveScratch);
    return pattern;
}

void RemoveScratch() {
    std::error_code ec;
    fs::remove_all(ScratchFolder(), ec);
}

}  // namespace

const std::string& ScratchFolder() {
    // Never destroyed: the removal at exit still needs the name.
    static const std::string* folder = new std::string(MakeScratch());
    return *folder;
}

std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

std::string TempFolder() { return ScratchPath("temp"); }

std::uint32_t InputHash(const std::uint8_t* data, std::size_t size) {
    // Unsigned arithmetic wraps modulo 2^32; an empty input returns this starting value.
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

std::string PrepareInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ScratchFolder(), ec)) fs::remove_all(entry.path(), ec);
    fs::create_directory(TempFolder(), ec);
    const std::string path = ScratchPath(name);
    // The stream is closed as the function returns, so the bytes are flushed before the caller
    // opens the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string PrepareWaveInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
    static constexpr std::uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                               32000, 44100, 48000, 88200, 96000};
    std::vector<std::uint8_t> bytes(data, data + size);
    // Does no bounds check: the caller must ensure that at + 4 <= size.
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
               std::uint32_t{bytes[at + 3]} << 24;
    };
    if (size >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0) {
        // The chunk walk; the rate is the fmt chunk's bytes 4 to 7.
        for (std::size_t at = 12; at + 8 <= size;) {
            const std::uint32_t length = le32(at + 4);
            if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
                // The chunk body starts at at + 8, so the rate occupies at + 12 to at + 15; a fmt
                // chunk cut off before that is left alone.
                if (at + 16 <= size) {
                    const std::uint32_t rate = le32(at + 12);
                    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) {
                        // A declared rate of 7 gives 7 % 11 = 7, hence 44100; a listed rate such
                        // as 8000 never gets here.
                        const std::uint32_t real = kRates[rate % std::size(kRates)];
                        for (int k = 0; k < 4; ++k) bytes[at + 12 + k] = static_cast<std::uint8_t>(real >> (8 * k));
                    }
                }
                break;
            }
            // The loop condition keeps size - at - 8 from wrapping below zero; a chunk claiming
            // more than the remaining bytes ends the walk.
            if (length > size - at - 8) break;
            // Chunks are padded to even length: a length of 5 advances 8 + 5 + 1 = 14 bytes.
            at += 8 + length + (length & 1);
        }
    }
    return PrepareInput(bytes.data(), bytes.size(), name);
}

}  // namespace fuzzsupport
