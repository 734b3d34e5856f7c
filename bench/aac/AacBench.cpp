// AAC benchmark: a 10-minute 44.1 kHz stereo tone encoded to M4A at 128 kbit/s through the facade's
// ConvertToAAC against `ffmpeg -i IN -c:a aac -b:a 128k OUT.m4a`, and that M4A decoded to WAV through
// ConvertToWave against `ffmpeg -i IN OUT.wav`, in the same run (best of three each). Targets: at most 1.1
// times ffmpeg's time for both. The peak memory of each conversion is measured in a child process for a
// 1-minute and a 10-minute input: it should not grow with the length.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "support/BenchSupport.h"

namespace {

// Opens `in` into *src, with its temporary files in `temp`, as a host does before a conversion.
bool OpenSource(CAudioImport& facade, const std::string& in, const std::string& temp, CSoundFileInfo* src) {
    src->strFilePath = in;
    src->strTempFolder = temp;
    return facade.OpenFile(in, src) == 1;
}

// WAV to M4A at 128 kbit/s through ConvertToAAC.
bool Encode(const std::string& in, const std::string& out, const std::string& temp) {
    CAudioImport facade;
    CSoundFileInfo src;
    if (!OpenSource(facade, in, temp, &src)) return false;
    CSoundFileInfo dst;
    dst.dwAudioFormat = AF_M4A;
    dst.strFilePath = out;
    dst.strTempFolder = temp;
    dst.dwBitRate = 128;
    return facade.ConvertToAAC(&src, &dst, nullptr, 0) == 1;
}

// M4A to WAV through ConvertToWave.
bool Decode(const std::string& in, const std::string& out, const std::string& temp) {
    CAudioImport facade;
    CSoundFileInfo src;
    if (!OpenSource(facade, in, temp, &src)) return false;
    return facade.ConvertToWave(&src, out, nullptr, 0, 0, 0) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--encode") return Encode(argv[2], argv[3], argv[4]) ? 0 : 1;
    if (argc == 5 && std::string(argv[1]) == "--decode") return Decode(argv[2], argv[3], argv[4]) ? 0 : 1;

    char pattern[] = "/tmp/sonvey-aac-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string wav = dir + "/ten.wav", shortWav = dir + "/one.wav", peerM4a = dir + "/peer.m4a",
                      shortM4a = dir + "/one.m4a", ourM4a = dir + "/ours.m4a", peerWav = dir + "/peer.wav",
                      ourWav = dir + "/ours.wav";
    const std::string program = std::string("'") + SONVEY_PROGRAM + "'";
    std::printf("making a 10-minute and a 1-minute 44.1 kHz stereo tone ...\n");
    if (!bench::Shell(program + " tone '" + wav + "' --seconds 600 --rate 44100 --channels 2") ||
        !bench::Shell(program + " tone '" + shortWav + "' --seconds 60 --rate 44100 --channels 2")) {
        std::fprintf(stderr, "aac_bench: cannot make the input\n");
        return 1;
    }

    const double peerEncode = bench::BestSeconds("aac_bench", [&] {
        return bench::Shell("ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a aac -b:a 128k '" + peerM4a + "'");
    });
    const double ourEncode = bench::BestSeconds("aac_bench", [&] { return Encode(wav, ourM4a, dir); });
    std::printf(
        "aac_bench: WAV to M4A at 128 kbit/s, 10 min: ConvertToAAC %.3f s, ffmpeg %.3f s, ratio %.3f "
        "(target <= 1.1)\n",
        ourEncode, peerEncode, ourEncode / peerEncode);

    const double peerDecode = bench::BestSeconds("aac_bench", [&] {
        return bench::Shell("ffmpeg -nostdin -v error -y -i '" + peerM4a + "' '" + peerWav + "'");
    });
    const double ourDecode = bench::BestSeconds("aac_bench", [&] { return Decode(peerM4a, ourWav, dir); });
    std::printf("aac_bench: M4A to WAV, 10 min: ConvertToWave %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.1)\n",
                ourDecode, peerDecode, ourDecode / peerDecode);

    if (!bench::Shell("ffmpeg -nostdin -v error -y -i '" + shortWav + "' -c:a aac -b:a 128k '" + shortM4a + "'"))
        return 1;
    const long encodeShort = bench::PeakKilobytesOfSelf({"--encode", shortWav, ourM4a, dir});
    const long encodeLong = bench::PeakKilobytesOfSelf({"--encode", wav, ourM4a, dir});
    const long decodeShort = bench::PeakKilobytesOfSelf({"--decode", shortM4a, ourWav, dir});
    const long decodeLong = bench::PeakKilobytesOfSelf({"--decode", peerM4a, ourWav, dir});
    std::printf(
        "aac_bench: peak memory, 1 min / 10 min: encode %ld / %ld kB (ratio %.3f), decode %ld / %ld kB "
        "(ratio %.3f) (target: flat, about 1)\n",
        encodeShort, encodeLong, static_cast<double>(encodeLong) / encodeShort, decodeShort, decodeLong,
        static_cast<double>(decodeLong) / decodeShort);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
