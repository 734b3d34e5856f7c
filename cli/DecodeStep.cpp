#include "cli/DecodeStep.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/Commands.h"
#include "cli/Formats.h"
#include "cli/Json.h"
#include "cli/media/FileContent.h"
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

std::string CheckInput(const std::string& path, bool anyPlayable) {
    if (std::string missing = NotAFile(path); !missing.empty()) return missing;
    if (!ValidUtf8(path)) return "cannot read " + path + ": its name is not UTF-8, and the library takes UTF-8 names";
    const std::string ext = ExtensionOf(path);
    if (Opens(ext) || anyPlayable) return {};
    std::string kind = "files without an extension";
    if (!ext.empty()) kind = "'." + ext + "' files";
    std::string refusal =
        "cannot read " + path + ": no codec reads " + kind + " (read are: " + OpenedExtensions() + ")";
    // The codec is chosen by the name; when the first bytes say what the file holds, say how to get it read.
    const std::string held = FormatOfContent(FileHead(path));
    if (!held.empty() && Opens(held))
        refusal += "; its first bytes are those of a ." + held + " file: name it so, or pipe it in as -";
    return refusal;
}

std::string PrepareInputAndOutput(const std::string& name, StandardInput& standardInput, OutputFile& output,
                                  std::string* path, bool anyPlayable) {
    std::string unread;
    *path = standardInput.Resolve(name, &unread, anyPlayable);
    if (path->empty()) return unread;
    if (std::string refused = CheckInput(*path, anyPlayable); !refused.empty()) return refused;
    return output.Prepare(*path);
}

int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose, bool quiet,
               const std::string& stopped, DecodedFile& out) {
    if (const std::string refused = CheckInput(path); !refused.empty()) return Fail(refused);
    std::error_code ec;
    if (temp && !std::filesystem::is_directory(*temp, ec)) return Fail("no such folder: " + *temp);
    // The track files go into the given folder: one that cannot take them is refused before the work.
    if (temp && ::access(temp->c_str(), W_OK | X_OK) != 0)
        return Fail("cannot write in " + *temp + ": " + std::strerror(errno));
    const TempFolder& folder = out.folder.emplace(temp, purpose);
    if (folder.Path().empty()) return Fail("cannot make a temporary folder");

    CSoundFileInfo& info = out.info;
    info.strFilePath = path;
    info.strTempFolder = folder.Path();
    bool opened = true;
    info.dwAudioFormat = kNotOpened;
    LibraryFailure failure;
    const int result = RunJob("decode", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        if (!facade.OpenFile(info.strFilePath, &info)) {
            opened = false;
            failure = LibraryFailure::Of(facade);
            return 0;
        }
        if (stop) return 0;
        const int decoded = facade.GetPCMData(&info, wnd);
        if (decoded != 1) failure = LibraryFailure::Of(facade);
        return decoded;
    });
    out.list.reset(info.pTrackList);
    info.pTrackList = nullptr;

    if (CaughtSignal()) return Interrupted(stopped);
    if (!opened) {
        // A file the codec could not read is told by what the program knows of such files (the Ogg stream's
        // codec, libsndfile's words, a missing MP4 index); any other refusal in the library's words.
        const bool unread = failure.reason == SR_NOT_READABLE || failure.words.empty();
        return Fail("cannot open " + ShownName(path) + ": " + (unread ? OpenFailure(path, info) : failure.words));
    }
    if (result != 1) {
        std::string because = failure.words;
        // A full file system is named as the user knows it, not by the folder of ours inside it.
        if (failure.reason == SR_NO_SPACE)
            if (std::string full = NoSpaceLeft({folder.Path()}); !full.empty()) because = full;
        return Fail("cannot decode " + ShownName(path) + " into " + folder.Path() +
                    (because.empty() ? "" : ": " + because));
    }
    return 0;
}

}  // namespace cli
