#include "cli/Describe.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace cli {

std::string FormatName(DWORD format) {
    switch (format) {
    case AF_WAV: return "WAV";
    case AF_MP3: return "MP3";
    case AF_AMR: return "AMR";
    case AF_AAC: return "AAC";
    case AF_M4A: return "M4A";
    case AF_OGG: return "Ogg Vorbis";
    case AF_WMA: return "WMA";
    case AF_QCP: return "QCP";
    case AF_CONVERT: return "other";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "unknown (0x%X)", format);
        return text;
    }
    }
}

std::string ExtensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

DWORD FormatForTarget(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "wav") return AF_WAV;
    if (ext == "mp3") return AF_MP3;
    if (ext == "aac") return AF_AAC;
    if (ext == "m4a") return AF_M4A;
    if (ext == "amr") return AF_AMR;
    if (ext == "qcp") return AF_QCP;
    return 0;
}

std::string DescribeRecord(const CSoundFileInfo& info) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "format:      %s\n"
                  "channels:    %u\n"
                  "sample rate: %u Hz\n"
                  "bit rate:    %u\n"
                  "frames:      %u\n"
                  "duration:    %u s\n"
                  "data size:   %u bytes\n"
                  "wave format: tag %u, %u ch, %u Hz, %u bytes/s, block %u, %u bits\n",
                  FormatName(info.dwAudioFormat).c_str(), info.wChannels, info.wSampleRate, info.dwBitRate,
                  info.dwFrames, info.dwDuration, info.dwDataSize, info.wfx.wFormatTag, info.wfx.nChannels,
                  info.wfx.nSamplesPerSec, info.wfx.nAvgBytesPerSec, info.wfx.nBlockAlign, info.wfx.wBitsPerSample);
    return text;
}

std::string DescribeTag(const std::string& path) {
    CTamID3Tag tag;
    tag.LoadMp3(CString(path));
    std::string text;
    static const struct {
        const char* label;
        const char* key;
    } kFields[] = {{"title", "TITLE"}, {"artist", "ARTIST"}, {"album", "ALBUM"},     {"year", "DATE"},
                   {"track", "TRACKNUMBER"}, {"genre", "GENRE"}, {"comment", "COMMENT"}};
    for (const auto& field : kFields) {
        const std::string value = tag.GetTagText(field.key).ToUtf8();
        if (!value.empty()) text += std::string(field.label) + ":" + std::string(12 - std::strlen(field.label), ' ') + value + "\n";
    }
    if (tag.HasPicture()) text += "picture:     present\n";
    return text;
}

}  // namespace cli
