/*
 * Builds the record of a generically converted file and fills in the codec its description lacks.
 * ConvertedRecord marks the record AF_CONVERT, and that mark is what later makes the two describe
 * functions read the file's head. They let Describe do the work first, then replace only an
 * "unknown" codec.
 */
#include "cli/media/ConvertedDescription.h"

#include "cli/media/Describe.h"
#include "cli/media/FileContent.h"

namespace cli {

namespace {

// Must equal the default name in CodecName, or neither replacement below happens.
constexpr const char* kUnknownCodec = "unknown";

// The codec the first bytes of a generic converter's file name; empty for any other record, or when they do
// not say.
std::string ContentCodec(const std::string& path, const CSoundFileInfo& info) {
    if (info.dwAudioFormat != AF_CONVERT) return {};
    return CodecOfContent(FileHead(path));
}

}  // namespace

CSoundFileInfo ConvertedRecord(const CSoundFileInfo& probed, const CSoundFileInfo& decoded) {
    CSoundFileInfo info = probed;
    // The struct copy is shallow, so without these resets the result would share the probe's
    // pointers.
    info.pTrackList = nullptr;
    info.pData = nullptr;
    info.dwAudioFormat = AF_CONVERT;
    info.wChannels = decoded.wChannels;
    info.wSampleRate = decoded.wSampleRate;
    info.wfx = decoded.wfx;
    info.dwFrames = decoded.dwFrames;
    info.dwDuration = decoded.dwDuration;
    // Copied as a pair: DataSize reads ullDataSize when dwDataSize is 0xFFFFFFFF.
    info.dwDataSize = decoded.dwDataSize;
    info.ullDataSize = decoded.ullDataSize;
    return info;
}

std::string DescribeFile(const std::string& name, const std::string& path, const CSoundFileInfo& info) {
    std::string text = DescribeRecord(name, path, info);
    const std::string codec = ContentCodec(path, info);
    // The codec stands in brackets at the end of the format line.
    const std::string unknown = std::string(" (") + kUnknownCodec + ")\n";
    const auto line = text.find("format:");
    const auto end = line == std::string::npos ? line : text.find('\n', line);
    // The length test keeps the subtraction inside the line: " (unknown)\n" is 11 characters, so
    // with end at 30 the comparison starts at 20.
    if (codec.empty() || end == std::string::npos || end + 1 < line + unknown.size() ||
        text.compare(end + 1 - unknown.size(), unknown.size(), unknown) != 0)
        return text;
    return text.replace(end + 1 - unknown.size(), unknown.size(), " (" + codec + ")\n");
}

Json DescribeFileJson(const std::string& name, const std::string& path, const CSoundFileInfo& info) {
    Json described = DescribeRecordJson(name, path, info);
    const std::string codec = ContentCodec(path, info);
    if (!codec.empty() && described["codec"] == kUnknownCodec) described["codec"] = codec;
    return described;
}

}  // namespace cli
