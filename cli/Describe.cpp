/*
 * Turns the record of an opened file, together with the tags read from the file itself, into the
 * text or the JSON that is shown to the user. Both outputs draw on the same helpers for codec,
 * rate, bit rate, duration and tags, so a change in a helper shows in both. The helpers even out
 * differences between formats, such as the unit of the bit rate or a field left at zero. The
 * record is only read here, while the path is opened again for tags and for the sound entry of MP4
 * files.
 */
#include "cli/Describe.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <cstdio>

#include "cli/Formats.h"
#include "cli/Json.h"
#include "cli/Mp4SoundEntry.h"

namespace cli {

// Mostly decided by the format code alone; only the AAC and M4A codes make it look into the file
// at `path`.
std::string CodecName(const std::string& path, const CSoundFileInfo& info) {
    switch (info.dwAudioFormat) {
    // Format tag 3 is IEEE float in the WAVE format; any other tag is shown as plain PCM.
    case AF_WAV: return info.wfx.wFormatTag == 3 ? "PCM float" : "PCM";
    case AF_MP3: return "MPEG audio";
    case AF_AAC:
    case AF_M4A: {
        // The container's codec opens MP4 files of any audio the platform decodes; its sound track says which.
        const std::string entry = Mp4SoundEntry(path);
        // When no sound entry can be read, the name falls back to AAC.
        return entry.empty() ? "AAC" : Mp4CodecName(entry);
    }
    case AF_AMR: return "AMR narrow-band";
    case AF_QCP: return "QCELP";
    case AF_OGG: return "Vorbis";
    case AF_WMA: return "Windows Media Audio";
    default: return "unknown";
    }
}

// The wave format's rate wins when it is set; wSampleRate serves only when that one is zero. The
// result can still be 0, which DurationSeconds checks before dividing.
DWORD SampleRate(const CSoundFileInfo& info) {
    return info.wfx.nSamplesPerSec ? info.wfx.nSamplesPerSec : info.wSampleRate;
}

// Gives bits per second whatever unit the record uses. WAV counts bytes, so 176400 bytes/s becomes
// 1411200; the listed compressed formats count thousands, so 128 becomes 128000; other formats are
// passed on as they are. The ull factors make the products 64 bits wide, so they cannot wrap at
// 32.
unsigned long long BitRate(const CSoundFileInfo& info) {
    switch (info.dwAudioFormat) {
    case AF_WAV: return 8ull * info.wfx.nAvgBytesPerSec;
    case AF_MP3:
    case AF_AAC:
    case AF_M4A:
    case AF_OGG:
    case AF_WMA: return 1000ull * info.dwBitRate;
    default: return info.dwBitRate;
    }
}

double DurationSeconds(const CSoundFileInfo& info) {
    const DWORD rate = SampleRate(info);
    // Frames over rate keeps the fraction: 66150 frames at 44100 Hz give 1.5 s. Without both
    // numbers the record's own duration is used.
    if (info.dwFrames && rate) return static_cast<double>(info.dwFrames) / rate;
    return info.dwDuration;
}

std::map<std::string, std::string> ReadTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    // The false argument tells TagLib not to read the audio properties, as only the tags are
    // wanted.
    const TagLib::FileRef file(path.c_str(), false);
    if (file.isNull() || !file.file()) return tags;
    const TagLib::PropertyMap properties = file.file()->properties();
    for (const auto& [key, values] : properties) {
        std::string name = key.to8Bit(true);
        // The cast to unsigned char matters for UTF-8 keys: tolower is undefined for negative
        // values other than EOF.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A key with several values becomes one text, so the artists A and B read "A; B".
        tags[name] = values.toString("; ").to8Bit(true);
    }
    return tags;
}

// `name` is only printed, while `path` is what gets opened, so the two may differ.
std::string DescribeRecord(const std::string& name, const std::string& path, const CSoundFileInfo& info) {
    char text[768];
    std::snprintf(text, sizeof text,
                  "file:        %s\n"
                  "format:      %s (%s)\n"
                  "channels:    %u\n"
                  "sample rate: %u Hz\n"
                  "bit rate:    %llu bit/s\n"
                  "frames:      %u\n"
                  "duration:    %.3f s\n"
                  "data size:   %u bytes\n"
                  "wave format: tag %u, %u ch, %u Hz, %u bytes/s, block %u, %u bits\n",
                  name.c_str(), FormatName(info.dwAudioFormat).c_str(), CodecName(path, info).c_str(), info.wChannels,
                  SampleRate(info), BitRate(info), info.dwFrames, DurationSeconds(info), info.dwDataSize,
                  info.wfx.wFormatTag, info.wfx.nChannels, info.wfx.nSamplesPerSec, info.wfx.nAvgBytesPerSec,
                  info.wfx.nBlockAlign, info.wfx.wBitsPerSample);
    std::string out = text;
    // The map is sorted, so tags come out in order of their lower-case names, not in file order.
    for (const auto& [name, value] : ReadTags(path)) out += "tag " + name + ": " + value + "\n";
    // The tag library reads the tags of compressed files only; it would search a whole WAV file for MPEG
    // frames and an ID3 tag.
    if (CTamID3Tag tag; info.dwAudioFormat != AF_WAV && tag.LoadMp3(CString(path)) && tag.HasPicture())
        out += "tag picture: present\n";
    return out;
}

// Writes one complete object, braces included, so the caller must have the writer at a place where
// a value may stand.
void DescribeRecordJson(JsonWriter& json, const std::string& name, const std::string& path,
                        const CSoundFileInfo& info) {
    json.BeginObject();
    json.Key("file").String(name);
    json.Key("format").String(FormatName(info.dwAudioFormat));
    json.Key("codec").String(CodecName(path, info));
    json.Key("sample_rate").Integer(SampleRate(info));
    json.Key("channels").Integer(info.wChannels);
    json.Key("bit_rate").Integer(static_cast<long long>(BitRate(info)));
    json.Key("bit_rate_unit").String("bit/s");
    json.Key("frames").Integer(info.dwFrames);
    json.Key("duration").Number(DurationSeconds(info));
    json.Key("data_size").Integer(info.dwDataSize);
    // These are the raw wave format fields. The outer sample_rate may differ from the one here,
    // since it falls back to wSampleRate when this one is zero.
    json.Key("wave_format").BeginObject();
    json.Key("format_tag").Integer(info.wfx.wFormatTag);
    json.Key("channels").Integer(info.wfx.nChannels);
    json.Key("sample_rate").Integer(info.wfx.nSamplesPerSec);
    json.Key("bytes_per_second").Integer(info.wfx.nAvgBytesPerSec);
    json.Key("block_align").Integer(info.wfx.nBlockAlign);
    json.Key("bits_per_sample").Integer(info.wfx.wBitsPerSample);
    json.EndObject();
    json.Key("tags").BeginObject();
    // Inside this loop `name` is the tag's key and hides the parameter. A file without tags still
    // gets an empty "tags" object.
    for (const auto& [name, value] : ReadTags(path)) json.Key(name).String(value);
    json.EndObject();
    json.EndObject();
}

}  // namespace cli
