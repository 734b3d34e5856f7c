// A folder for temporary files during one command: the one the user gave with --temp (kept as it is), or a
// fresh private folder that is removed with its contents when the object goes, and also when the program is
// stopped by a signal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

class TempFolder {
public:
    // given: the user's folder; otherwise a new folder "sonvey-PURPOSE-XXXXXX" in `base` (empty: $TMPDIR or
    // /tmp). Path() is empty when no folder could be made.
    TempFolder(const std::optional<std::string>& given, const std::string& purpose, const std::string& base = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // True when the folder is ours and goes at the end.
    bool Owned() const { return m_owned; }
    // Keeps the folder and its contents after the object goes (the user asked for the files).
    void Keep();

private:
    std::string m_path;
    bool m_owned = false;
};

// When the file system holding one of `paths` (files or folders) has less than a megabyte left: "no space is
// left on the file system of FOLDER", the likely reason a write there failed. Empty otherwise.
std::string NoSpaceLeft(const std::vector<std::string>& paths);

}  // namespace cli
