/*
 * Makes the encoded sample files that the tests share and gives the steps to decode, save and
 * inspect them. Files() builds the set on its first call, with outside tools for the common
 * formats and a byte-by-byte writer for QCP. A test usually passes one of the paths to
 * DecodeThroughFacade, then builds a SaveRecord on the result or reads samples with TrackChannel.
 * The decoded object owns the track list that a save record only points to, so it must outlive
 * that record.
 */
#include "tests/codecs/dshow/CodecFiles.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "facade/AudioImport.h"
#include "platform/riff/WaveFormat.h"

namespace codectest {

namespace {

// Appends the low `bytes` bytes of v, lowest first: 14000 (0x36B0) in two bytes becomes B0 36.
void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A four-character chunk id (pushed byte by byte: g++ 12 misreads a range insert of a literal as an overflow).
void Put(std::vector<std::uint8_t>& out, const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

// A QCP file (RIFF "QLCM" of RFC 3625): the "fmt " chunk for QCELP-13K with its rate map, "vrat", and
// "data" holding `frames` eighth-rate packets (a rate octet of 1 and three bytes each).
std::string WriteQcp(const testsupport::ScratchDir& dir, const std::string& name, int frames) {
    std::vector<std::uint8_t> fmt = {1, 0};  // major and minor version
    // {5E7F6D41-B115-11D0-BA91-00805FB4B97E}, the QCELP-13K codec, as a little-endian GUID.
    const std::uint8_t guid[16] = {0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                                   0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
    fmt.insert(fmt.end(), guid, guid + 16);
    Put(fmt, 2, 2);
    const std::string codecName = "Qcelp 13K";
    fmt.insert(fmt.end(), codecName.begin(), codecName.end());
    // The codec name is a fixed field of 80 bytes: 9 characters and 71 zeros.
    fmt.resize(fmt.size() + 80 - codecName.size(), 0);
    for (const std::uint32_t v : {14000u, 35u, 160u, 8000u, 16u}) Put(fmt, v, 2);  // bps, packet, block, rate, bits
    Put(fmt, 5, 4);
    // The 5 written before is the number of entries in use; the table still takes all eight pairs,
    // so the last three stay zero.
    const std::uint8_t rateMap[8][2] = {{34, 4}, {16, 3}, {7, 2}, {3, 1}, {0, 0}};
    for (const auto& entry : rateMap) fmt.insert(fmt.end(), entry, entry + 2);
    fmt.resize(fmt.size() + 20, 0);
    std::vector<std::uint8_t> data;
    // A fixed seed gives the same packets on each run.
    std::uint32_t noise = 12345;
    for (int f = 0; f < frames; ++f) {
        data.push_back(1);
        for (int i = 0; i < 3; ++i) {
            noise = noise * 1103515245u + 12345u;
            data.push_back(static_cast<std::uint8_t>(noise >> 16));
        }
    }
    std::vector<std::uint8_t> body;
    Put(body, "QLCM");
    Put(body, "fmt ");
    Put(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    Put(body, "vrat");
    // Eight bytes follow: a 32-bit 1 and the packet count. The chunks made here have even lengths
    // (150 for "fmt ", 8, and 4 per packet), so none needs a pad byte.
    Put(body, 8, 4);
    Put(body, 1, 4);
    Put(body, static_cast<std::uint32_t>(frames), 4);
    Put(body, "data");
    Put(body, static_cast<std::uint32_t>(data.size()), 4);
    body.insert(body.end(), data.begin(), data.end());
    std::vector<std::uint8_t> file;
    Put(file, "RIFF");
    // The body starts with the form type "QLCM", which the RIFF size includes; "RIFF" and the size
    // field itself are left out.
    Put(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    const std::string path = dir.file(name);
    testsupport::WriteBytes(path, file);
    return path;
}

}  // namespace

using testsupport::Shell;
using testsupport::ShellQuote;

// dir and tone come from the FixtureFiles base, which is constructed before this body runs. The
// long tone must exist before the M4A is encoded from it.
CodecFiles::CodecFiles() {
    const std::string longTone = testsupport::SoxTone(dir, "long.wav", 44100, 2, 120.0, 440.0);
    longM4a = testsupport::FfmpegEncode(dir, longTone, "long.m4a", "-c:a aac -b:a 128k");
    longAmr = testsupport::OpencoreAmrTone(dir, "long.amr", 120.0, 300.0);
    longWav = testsupport::SoxTone(dir, "minute.wav", 44100, 2, 60.0, 440.0);
    const std::string tag = "-metadata title='Sonvey Tone' -metadata artist='Test Bench'";
    taggedMp3 = testsupport::FfmpegEncode(dir, tone, "tagged.mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 3 " + tag);
    taggedM4a = testsupport::FfmpegEncode(dir, tone, "tagged.m4a", "-c:a aac -b:a 128k " + tag);
    // 250 packets of 160 samples at 8,000 Hz make 5 seconds.
    qcp = WriteQcp(dir, "noise.qcp", 250);
}

// Built on the first call and kept until the program ends, so the slow encoding runs once.
const CodecFiles& Files() {
    static const CodecFiles files;
    return files;
}

std::unique_ptr<Decoded> DecodeThroughFacade(const std::string& path, const std::string& tempFolder) {
    auto d = std::make_unique<Decoded>();
    d->info.strFilePath = path;
    d->info.strTempFolder = tempFolder;
    CAudioImport facade;
    // The decoding is tried only if opening gave 1.
    d->ok = facade.OpenFile(path, &d->info) == 1 && facade.GetPCMData(&d->info, nullptr) == 1;
    // Takes over the list on failure too, so one left by a failed decode is still freed.
    // info.pTrackList keeps pointing to it.
    d->list.reset(d->info.pTrackList);
    return d;
}

// Starts from a copy of the source's record and replaces what belongs to the target. The list is
// borrowed, so `source` must outlive the result.
CSoundFileInfo SaveRecord(const Decoded& source, DWORD format, const std::string& path, DWORD bitRate) {
    CSoundFileInfo dst = source.info;
    dst.pData = nullptr;
    dst.pTrackList = source.list.get();
    dst.dwAudioFormat = format;
    dst.strFilePath = path;
    dst.dwBitRate = bitRate;
    dst.wfx = riff::PcmWaveFormat(source.info.wChannels, source.info.wfx.nSamplesPerSec, 16);
    return dst;
}

std::vector<double> TrackChannel(CTrack& track, DWORD start, DWORD frames, int channel) {
    const std::size_t channels = track.dwChannels;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    track.Get16PCMSamples(reinterpret_cast<BYTE*>(samples.data()), start, frames);
    std::vector<double> out(frames);
    // Samples are interleaved: in stereo, channel 1 of frame 3 is at 3 * 2 + 1 = 7. Dividing by
    // 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = samples[i * channels + channel] / 32768.0;
    return out;
}

std::string ProbeTag(const std::string& path, const std::string& key) {
    const std::string command = "ffprobe -v error -show_entries format_tags=" + key +
                                " -of default=noprint_wrappers=1:nokey=1 " + ShellQuote(path) + " 2>/dev/null";
    // A pipe that cannot be opened gives the same "" as a missing tag.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace codectest
