// The folder for the library's temporary files during one command: the one the user gave with --temp, or a
// fresh private folder under $TMPDIR that is removed with its contents when the command ends.
#pragma once

#include <optional>
#include <string>

namespace cli {

class TempFolder {
public:
    // given: the user's folder (kept as it is); otherwise a new folder named after `purpose`. Path() is empty
    // when no folder could be made.
    TempFolder(const std::optional<std::string>& given, const std::string& purpose);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // True when the folder is ours and goes at the end.
    bool Owned() const { return m_owned; }

private:
    std::string m_path;
    bool m_owned = false;
};

}  // namespace cli
