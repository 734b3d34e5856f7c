/*
 * Gives a fuzz target its own working folder and lays each input out in it. Paths are built on
 * ScratchFolder, whose first call creates the folder and registers its removal, so a target needs
 * no separate set-up step.
 */
#include "FuzzScratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzzsupport {
namespace fs = std::filesystem;

namespace {

void RemoveScratch();

std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonvey-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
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
    // Unsigned arithmetic wraps modulo 2^32, as the hash needs; an empty input returns this
    // starting value.
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

std::string PrepareInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::error_code ec;
    // The temp folder goes with the rest, so it has to be made again below.
    for (const auto& entry : fs::directory_iterator(ScratchFolder(), ec)) fs::remove_all(entry.path(), ec);
    fs::create_directory(TempFolder(), ec);
    const std::string path = ScratchPath(name);
    std::ofstream out(path, std::ios::binary);
    // The stream's destructor flushes and closes the file before the caller gets the path.
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace fuzzsupport
