/*
 * Answers which formats can be opened or written, and words the reasons when a file cannot be
 * read. The answers come from the library's format table, walked from the start on each call, with
 * the first matching entry winning. Extensions are compared exactly, so paths pass through
 * ExtensionOf first to be lower-cased. Where an extension says too little, as with Ogg streams or
 * a cut-off MP4 file, the file's content is examined as well.
 */
#include "cli/Formats.h"

#include <sndfile.h>

#include <cctype>
#include <cstdio>

#include "cli/media/FileContent.h"
#include "cli/media/Mp4SoundTrack.h"

namespace cli {

namespace {

struct Table {
    const SAudioFormatEntry* entries;
    int count;
};

// What libsndfile, the WAV codec's reader, says is wrong with a file it does not open; empty when it opens it.
std::string SndFileRefusal(const std::string& path) {
    // libsndfile expects the format field to be zero before a file is opened for reading, hence
    // the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) {
        sf_close(file);
        return {};
    }
    // With no handle to ask, a null argument gives the error of the latest failed open, so no
    // other libsndfile call may come between.
    return sf_strerror(nullptr);
}

Table Formats() {
    Table t{};
    t.entries = GetAudioFormatTable(&t.count);
    return t;
}

std::string Utf8(const char16_t* text) { return CString(text).ToUtf8(); }

}  // namespace

std::string ExtensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/song" has no extension, while
    // "a.b/song.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Expects the extension in lower case and without its dot.
bool Opens(const std::string& extension) {
    const Table t = Formats();
    for (int i = 0; i < t.count; ++i)
        if (Utf8(t.entries[i].pszExtension) == extension) return true;
    return false;
}

bool ClaimedByCodec(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (!Opens(ext)) return false;
    if (ext != "ogg") return true;
    const std::string stream = OggStreamOfContent(FileHead(path));
    // An Ogg file with an unrecognised stream stays with the codec; only one recognised as
    // something other than Vorbis is turned away.
    return stream.empty() || stream == "Vorbis";
}

// An entry must be both a target and savable to count; 0 means that nothing can write this
// extension.
DWORD TargetFormat(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    const Table t = Formats();
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].bTarget && t.entries[i].bSaves && Utf8(t.entries[i].pszExtension) == ext)
            return t.entries[i].dwAudioFormat;
    return 0;
}

DWORD OutputFormat(const std::string& path, const std::string& to) {
    if (to.empty()) return path == "-" ? 0 : TargetFormat(path);
    // A given format overrides the path. The made-up name lets "mp3", ".mp3" and "MP3" all take
    // the same lookup, as "x.mp3" or "x.MP3".
    return TargetFormat("x." + (to[0] == '.' ? to.substr(1) : to));
}

std::string FormatName(DWORD format) {
    const Table t = Formats();
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].dwAudioFormat == format) return Utf8(t.entries[i].pszName);
    if (format == AF_CONVERT) return "other";
    char text[32];
    std::snprintf(text, sizeof text, "unknown (0x%X)", format);
    return text;
}

// Unlike TargetFormat, this does not ask for bSaves.
std::string TargetExtension(DWORD format) {
    const Table t = Formats();
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].dwAudioFormat == format && t.entries[i].bTarget) return Utf8(t.entries[i].pszExtension);
    return {};
}

std::string OpenFailure(const std::string& path, const CSoundFileInfo& info) {
    // A format code of 0 means that the probe found no sound, so this is settled before the
    // extension is considered.
    if (info.dwAudioFormat == 0) return NoAudioReason(path);
    const std::string ext = ExtensionOf(path);
    if (ext == "wav") {
        // The file is opened a second time just to get libsndfile's words; if that succeeds, the
        // general text below is used.
        const std::string why = SndFileRefusal(path);
        if (!why.empty()) return "not a readable wav file (libsndfile: " + why + ")";
    }
    return "not a readable " + ext + " file";
}

std::string NoAudioReason(const std::string& path) {
    // The content decides here, not the extension, so a misnamed MP4 file gets this reason too.
    if (FormatOfContent(FileHead(path)) == "m4a" && !ReadMp4SoundTrack(path).indexed)
        return "its MP4 index (the moov box) is missing: the file was cut short, or is still being written";
    return "no audio stream";
}

std::string OpenedExtensions() {
    std::string list;
    const Table t = Formats();
    for (int i = 0; i < t.count; ++i) list += (list.empty() ? "." : ", .") + Utf8(t.entries[i].pszExtension);
    return list;
}

std::string WrittenExtensions() {
    std::string list;
    const Table t = Formats();
    // The same condition as in TargetFormat, so the list names just the extensions that it
    // accepts.
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].bTarget && t.entries[i].bSaves)
            list += (list.empty() ? "." : ", .") + Utf8(t.entries[i].pszExtension);
    return list;
}

}  // namespace cli
