#include "cli/media/Describe.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Formats.h"
#include "cli/media/CarriedTags.h"
#include "cli/media/FrameStreamLength.h"
#include "cli/media/Mp4SoundTrack.h"
#include "cli/media/MpegStream.h"
#include "cli/media/TagStream.h"
#include "cli/media/WaveFile.h"

namespace cli {

namespace {

// The encoding of a WAV file's samples, from its fmt chunk: the record describes the 16-bit PCM the library
// decodes to, whatever the file holds.
std::string WaveCodecName(const ReadOnlyFile& file) {
    const unsigned tag = WaveFormatTag(file);
    switch (tag) {
    case 0:  // a header the chunk walk does not take, which libsndfile read as PCM
    case 1: return "PCM";
    case 2: return "MS ADPCM";
    case 3: return "PCM float";
    case 6: return "A-law";
    case 7: return "mu-law";
    case 0x11: return "IMA ADPCM";
    case 0x31: return "GSM 6.10";
    case 0x50:
    case 0x55: return "MPEG audio";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "format tag 0x%04X", tag);
        return text;
    }
    }
}

// The container of an RF64 file, which the record names as WAV; empty for every other file.
std::string Rf64Container(const ReadOnlyFile& file, const CSoundFileInfo& info) {
    return info.dwAudioFormat == AF_WAV && IsRf64(file) ? "RF64" : "";
}

// The data size in full: a size past 32 bits is in the record's added field.
unsigned long long DataSize(const CSoundFileInfo& info) {
    return info.dwDataSize == 0xFFFFFFFFu && info.ullDataSize > info.dwDataSize ? info.ullDataSize : info.dwDataSize;
}

}  // namespace

std::map<std::string, std::string> ReadTags(const ReadOnlyFile& source) {
    std::map<std::string, std::string> tags;
    TagStream stream(source);
    if (!stream.isOpen()) return tags;
    const TagLib::FileRef file(&stream, false);
    if (file.isNull() || !file.file()) return tags;
    for (const auto& [key, values] : FileProperties(file.file())) {
        std::string name = key.to8Bit(true);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags[name] = values.toString("; ").to8Bit(true);
    }
    return tags;
}

FileLength ReadFileLength(const std::string& path, const CSoundFileInfo& info) {
    return ReadFileLength(ReadOnlyFile(path), info);
}

FileLength ReadFileLength(const ReadOnlyFile& file, const CSoundFileInfo& info) {
    FileLength length{DurationSeconds(info), info.dwFrames};
    // A WAV or FLAC record counts the file's frames exactly.
    if (info.dwAudioFormat == AF_WAV || info.dwAudioFormat == AF_FLAC) return length;
    const DWORD rate = SampleRate(info);
    // An Opus probe counts the frames exactly, from the last page's granule position, and a WMA probe as its
    // decoder gives them (the ASF header's duration, which TagLib reads, counts the last packet's span whole).
    if ((info.dwAudioFormat == AF_OPUS || info.dwAudioFormat == AF_WMA) && rate)
        return {static_cast<double>(info.dwFrames) / rate, info.dwFrames};
    // The probes of compressed files give whole seconds (and frames as seconds times rate); the file's own
    // length is finer.
    if (info.dwAudioFormat == AF_MP3) {
        // The stream's own measure: the gapless count where the stream records it, else its frames walked
        // (TagLib takes the first frame's bit rate for the whole of a VBR file without a header frame).
        const MpegLength stream = MeasureMpegLength(file);
        if (stream.found && stream.samples && rate) {
            length.frames = stream.samples;
            length.seconds = static_cast<double>(stream.samples) / rate;
        } else if (stream.found && stream.seconds > 0) {
            length.seconds = stream.seconds;
            length.frames = static_cast<unsigned long long>(std::llround(stream.seconds * rate));
        }
        return length;
    }
    // An MP4 sound track's edit list leaves out the encoder's priming samples, which TagLib counts; ADTS, AMR
    // and QCP files are counted frame by frame, Ogg files link by link. TagLib gives the others' length (the
    // generic converter's formats), and the length of those where the walks find none.
    double seconds = 0;
    if (info.dwAudioFormat == AF_AAC || info.dwAudioFormat == AF_M4A) seconds = ReadMp4SoundTrack(file).seconds;
    if (info.dwAudioFormat == AF_AAC && seconds <= 0) seconds = AdtsSeconds(file);
    if (info.dwAudioFormat == AF_AMR) seconds = AmrSeconds(file);
    if (info.dwAudioFormat == AF_QCP) seconds = QcpSeconds(file);
    if (info.dwAudioFormat == AF_OGG) seconds = OggVorbisSeconds(file);
    if (seconds <= 0) {
        TagStream stream(file);
        const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
        if (stream.isOpen() && !ref.isNull() && ref.audioProperties() &&
            ref.audioProperties()->lengthInMilliseconds() > 0)
            seconds = ref.audioProperties()->lengthInMilliseconds() / 1000.0;
    }
    if (seconds > 0) {
        length.seconds = seconds;
        length.frames = static_cast<unsigned long long>(std::llround(seconds * rate));
    }
    return length;
}

std::string CodecName(const ReadOnlyFile& file, const CSoundFileInfo& info) {
    switch (info.dwAudioFormat) {
    case AF_WAV: return WaveCodecName(file);
    case AF_MP3: return "MPEG audio";
    case AF_AAC:
    case AF_M4A: {
        // The container's codec opens MP4 files of any audio the platform decodes; its sound track says which.
        const std::string entry = ReadMp4SoundTrack(file).entry;
        return entry.empty() ? "AAC" : Mp4CodecName(entry);
    }
    case AF_AMR: return "AMR narrow-band";
    case AF_QCP: return "QCELP";
    case AF_OGG: return "Vorbis";
    case AF_WMA: return "Windows Media Audio";
    case AF_FLAC: return "FLAC";
    case AF_OPUS: return "Opus";
    default: return "unknown";
    }
}

DWORD SampleRate(const CSoundFileInfo& info) {
    return info.wfx.nSamplesPerSec ? info.wfx.nSamplesPerSec : info.wSampleRate;
}

unsigned long long BitRate(const CSoundFileInfo& info) {
    switch (info.dwAudioFormat) {
    case AF_WAV: return 8ull * info.wfx.nAvgBytesPerSec;
    case AF_MP3:
    case AF_AAC:
    case AF_M4A:
    case AF_OGG:
    case AF_WMA:
    case AF_FLAC:
    case AF_OPUS: return 1000ull * info.dwBitRate;
    default: return info.dwBitRate;
    }
}

double DurationSeconds(const CSoundFileInfo& info) {
    const DWORD rate = SampleRate(info);
    if (info.dwFrames && rate) return static_cast<double>(info.dwFrames) / rate;
    return info.dwDuration;
}

std::string ShortfallWarning(const std::string& shownOut, double have, const std::string& shownIn, double whole) {
    if (!(whole > 0) || !(have > 0) || whole - have <= std::max(1.0, 0.02 * whole)) return {};
    char text[96];
    std::snprintf(text, sizeof text, " holds %.3f s of the %.3f s of ", have, whole);
    return (shownOut == "-" ? "standard output" : shownOut) + text + shownIn + ": the rest could not be decoded";
}

std::string DescribeRecord(const std::string& name, const std::string& path, const CSoundFileInfo& info) {
    // One read-only open for every reader of the description.
    const ReadOnlyFile file(path);
    const FileLength length = ReadFileLength(file, info);
    const std::string container = Rf64Container(file, info);
    char text[768];
    std::snprintf(text, sizeof text,
                  "file:        %s\n"
                  "format:      %s (%s)\n"
                  "%s%s%s"
                  "channels:    %u\n"
                  "sample rate: %u Hz\n"
                  "bit rate:    %llu bit/s\n"
                  "frames:      %llu\n"
                  "duration:    %.3f s\n"
                  "data size:   %llu bytes\n"
                  "wave format: tag %u, %u ch, %u Hz, %u bytes/s, block %u, %u bits\n",
                  name.c_str(), FormatName(info.dwAudioFormat).c_str(), CodecName(file, info).c_str(),
                  container.empty() ? "" : "container:   ", container.c_str(), container.empty() ? "" : "\n",
                  info.wChannels, SampleRate(info), BitRate(info), length.frames, length.seconds, DataSize(info),
                  info.wfx.wFormatTag, info.wfx.nChannels, info.wfx.nSamplesPerSec, info.wfx.nAvgBytesPerSec,
                  info.wfx.nBlockAlign, info.wfx.wBitsPerSample);
    std::string out = text;
    for (const auto& [name, value] : ReadTags(file)) out += "tag " + name + ": " + value + "\n";
    // The picture a conversion would carry: an ID3v2 or APE cover, an MP4 covr, a FLAC or Vorbis picture, an
    // ASF WM/Picture.
    if (ReadCarriedTags(file).picture) out += "tag picture: present\n";
    return out;
}

Json DescribeRecordJson(const std::string& name, const std::string& path, const CSoundFileInfo& info) {
    const ReadOnlyFile file(path);
    const FileLength length = ReadFileLength(file, info);
    Json tags = Json::object();
    for (const auto& [key, value] : ReadTags(file)) tags[key] = value;
    Json description = {
        {"file", name},
        {"format", FormatName(info.dwAudioFormat)},
        {"codec", CodecName(file, info)},
        {"sample_rate", SampleRate(info)},
        {"channels", info.wChannels},
        {"bit_rate", BitRate(info)},
        {"bit_rate_unit", "bit/s"},
        {"frames", length.frames},
        {"duration", JsonNumber(length.seconds)},
        {"data_size", DataSize(info)},
        {"wave_format",
         {{"format_tag", info.wfx.wFormatTag},
          {"channels", info.wfx.nChannels},
          {"sample_rate", info.wfx.nSamplesPerSec},
          {"bytes_per_second", info.wfx.nAvgBytesPerSec},
          {"block_align", info.wfx.nBlockAlign},
          {"bits_per_sample", info.wfx.wBitsPerSample}}},
        {"tags", tags},
        {"picture", ReadCarriedTags(file).picture.has_value()},
    };
    const std::string container = Rf64Container(file, info);
    if (!container.empty()) description["container"] = container;
    return description;
}

}  // namespace cli
