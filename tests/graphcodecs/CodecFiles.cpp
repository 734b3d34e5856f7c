/*
 * Makes sample audio files with sox, ffmpeg and an AMR encoder, and gives tests the steps to
 * decode, re-save and probe them. A decode yields a record together with its track list; the save
 * record is built from that pair and borrows the list, so the decoded source must outlive it. Tags
 * are read back through ffprobe, independently of the facade.
 */
#include "graphcodecs/CodecFiles.h"

#include <cstdio>

#include "interface/facade/AudioImport.h"
#include "platform/riff/WaveFormat.h"

namespace codectest {

using filtertest::Quote;
using filtertest::Shell;

CodecFiles::CodecFiles()
{
    const std::string longTone = filtertest::SoxTone(dir, "long.wav", 44100, 2, 120.0, 440.0);
    longM4a = filtertest::FfmpegEncode(dir, longTone, "long.m4a", "-c:a aac -b:a 128k");
    longAmr = filtertest::OpencoreAmrTone(dir, "long.amr", 120.0, 300.0);
    longWav = filtertest::SoxTone(dir, "minute.wav", 44100, 2, 60.0, 440.0);
    const std::string tag = "-metadata title='Sonvey Tone' -metadata artist='Test Bench'";
    taggedMp3 = filtertest::FfmpegEncode(dir, tone, "tagged.mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 3 " + tag);
    taggedM4a = filtertest::FfmpegEncode(dir, tone, "tagged.m4a", "-c:a aac -b:a 128k " + tag);
}

const CodecFiles& Files()
{
    // Built on the first call and then shared, so the slow two-minute encodes run once per
    // process.
    static const CodecFiles files;
    return files;
}

std::unique_ptr<Decoded> DecodeThroughFacade(const std::string& path, const std::string& tempFolder)
{
    auto d = std::make_unique<Decoded>();
    d->info.strFilePath = path;
    d->info.strTempFolder = tempFolder;
    CAudioImport facade;
    d->ok = facade.OpenFile(path, &d->info) == 1 && facade.GetPCMData(&d->info, nullptr) == 1;
    // Taken over even when decoding failed, so a partly filled list is still freed;
    // info.pTrackList keeps pointing at it without owning it.
    d->list.reset(d->info.pTrackList);
    return d;
}

CSoundFileInfo SaveRecord(const Decoded& source, DWORD format, const std::string& path, DWORD bitRate)
{
    CSoundFileInfo dst = source.info;
    dst.pData = nullptr;
    dst.pTrackList = source.list.get();
    dst.dwAudioFormat = format;
    dst.strFilePath = path;
    dst.dwBitRate = bitRate;
    dst.wfx = riff::PcmWaveFormat(source.info.wChannels, source.info.wfx.nSamplesPerSec, 16);
    return dst;
}

// Returns an empty string when the pipe cannot be opened or ffprobe prints nothing, so a missing
// tag and an unreadable file look alike.
std::string ProbeTag(const std::string& path, const std::string& key)
{
    const std::string command = "ffprobe -v error -show_entries format_tags=" + key +
                                " -of default=noprint_wrappers=1:nokey=1 " + Quote(path) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace codectest
