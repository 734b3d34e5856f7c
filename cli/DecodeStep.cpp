#include "cli/DecodeStep.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/Commands.h"
#include "cli/Formats.h"
#include "cli/media/ConvertedDescription.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"

namespace cli {

namespace {

// Why the library refused a call: its reason code and words, read from the facade right after the call.
struct LibraryFailure {
    int reason = SR_NONE;
    std::string words;
    static LibraryFailure Of(const CAudioImport& facade) {
        const char* text = facade.GetLastErrorText();
        return {facade.m_nReason, text ? text : ""};
    }
};

}  // namespace

std::string NotAFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_regular_file(status)) return {};
    if (!std::filesystem::exists(status)) return "no such file: " + path;
    if (std::filesystem::is_directory(status)) return path + " is a folder; name a file in it";
    if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status))
        return path + " is a device, not a file";
    // Single inputs that are pipes were copied already (StandardInput); a batch names its inputs as files.
    if (std::filesystem::is_fifo(status)) return path + " is a pipe; a batch converts files (convert it alone)";
    return path + " is not a file";
}

std::string CheckInput(const std::string& path) { return NotAFile(path); }

std::string PrepareInputAndOutput(const std::string& name, StandardInput& standardInput, OutputFile& output,
                                  std::string* path) {
    std::string unread;
    *path = standardInput.Resolve(name, &unread, true);
    if (path->empty()) return unread;
    if (std::string refused = CheckInput(*path); !refused.empty()) return refused;
    return output.Prepare(*path);
}

std::string DecodeThroughConverter(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop,
                                   const std::string& path, const std::string& wave, CSoundFileInfo& probed) {
    const std::string folder = std::filesystem::path(wave).parent_path().string();
    probed.strFilePath = path;
    probed.strTempFolder = folder;
    probed.dwAudioFormat = AF_CONVERT;
    const int converted = facade.ConvertToWave(&probed, CString(wave), wnd, 0, 0, 0);
    std::string failed;
    if (stop)
        failed = "stopped";
    else if (converted != 1)
        failed = NoSpaceLeft({folder});
    if (converted != 1 && failed.empty()) failed = ConverterFailure(path, probed);
    // The converter's probe names a kind of its own for what it opened; the record is the generic converter's.
    probed.dwAudioFormat = AF_CONVERT;
    return failed;
}

std::string ConverterFailure(const std::string& path, const CSoundFileInfo& probed) {
    if (probed.dwAudioFormat == 0) return NoAudioReason(path);
    return "the platform cannot play it (it has no decoder for this file)";
}

std::string PrepareDecode(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose,
                          DecodedFile& out) {
    if (std::string refused = CheckInput(path); !refused.empty()) return refused;
    if (!ClaimedByCodec(path) && out.converted.emplace(std::nullopt, purpose + "-source").Path().empty())
        return "cannot make a temporary folder";
    std::error_code ec;
    if (temp && !std::filesystem::is_directory(*temp, ec)) return "no such folder: " + *temp;
    // The track files go into the given folder: one that cannot take them is refused before the work.
    if (temp && ::access(temp->c_str(), W_OK | X_OK) != 0)
        return "cannot write in " + *temp + ": " + std::strerror(errno);
    if (out.folder.emplace(temp, purpose).Path().empty()) return "cannot make a temporary folder";
    return {};
}

namespace {

// DecodeWith's steps; the list the codec made is left in out.info.
std::string DecodeSteps(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& path,
                        DecodedFile& out) {
    const bool generic = out.converted.has_value();
    const std::string wave = generic ? out.converted->Path() + "/source.wav" : std::string();
    const TempFolder& folder = *out.folder;
    CSoundFileInfo& info = out.info;
    info.strFilePath = generic ? wave : path;
    info.strTempFolder = folder.Path();
    info.dwAudioFormat = kNotOpened;
    CSoundFileInfo probed;
    if (generic) {
        if (const std::string unplayed = DecodeThroughConverter(facade, wnd, stop, path, wave, probed);
            !unplayed.empty())
            return unplayed == "stopped" ? unplayed : "cannot decode " + ShownName(path) + ": " + unplayed;
    }
    if (!facade.OpenFile(info.strFilePath, &info)) {
        // A file the codec could not read is told by what the program knows of such files (the Ogg stream's
        // codec, libsndfile's words, a missing MP4 index); any other refusal in the library's words.
        const LibraryFailure failure = LibraryFailure::Of(facade);
        const bool unread = failure.reason == SR_NOT_READABLE || failure.words.empty();
        return "cannot open " + ShownName(path) + ": " + (unread ? OpenFailure(path, info) : failure.words);
    }
    out.described = generic ? ConvertedRecord(probed, info) : info;
    // The copy describes; the list and the data block stay info's.
    out.described.pTrackList = nullptr;
    out.described.pData = nullptr;
    if (stop) return "stopped";
    const int decoded = facade.GetPCMData(&info, wnd);
    if (decoded == 1) return {};
    if (stop) return "stopped";
    const LibraryFailure failure = LibraryFailure::Of(facade);
    std::string because = failure.words;
    // A full file system is named as the user knows it, not by the folder of ours inside it.
    if (failure.reason == SR_NO_SPACE)
        if (std::string full = NoSpaceLeft({folder.Path()}); !full.empty()) because = full;
    return "cannot decode " + ShownName(path) + " into " + folder.Path() + (because.empty() ? "" : ": " + because);
}

}  // namespace

std::string DecodeWith(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& path,
                       DecodedFile& out) {
    std::string failed = DecodeSteps(facade, wnd, stop, path, out);
    out.list.reset(out.info.pTrackList);
    out.info.pTrackList = nullptr;
    return failed;
}

int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose, bool quiet,
               const std::string& stopped, DecodedFile& out) {
    if (const std::string refused = PrepareDecode(path, temp, purpose, out); !refused.empty()) return Fail(refused);
    std::string failed;
    RunJob("decode", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        failed = DecodeWith(facade, wnd, stop, path, out);
        return failed.empty() ? 1 : 0;
    });
    if (CaughtSignal()) return Interrupted(stopped);
    if (!failed.empty()) return Fail(failed);
    return 0;
}

namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

std::string StartPastEnd(double from, double total, const std::string& in) {
    if (from < total) return {};
    return "--from " + Seconds(from) + " lies past the end of " + ShownName(in) + " (" + Seconds(total) + ")";
}

double CutEnd(double to, double total, unsigned long rate, const std::string& in) {
    if (to <= total) return to;
    if (!rate || to - total >= 0.5 / static_cast<double>(rate))
        Warn("--to " + Seconds(to) + " lies past the end of " + ShownName(in) + " (" + Seconds(total) +
             "); the stretch ends there");
    return total;
}

}  // namespace cli
