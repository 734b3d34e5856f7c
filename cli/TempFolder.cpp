/*
 * Makes, registers and removes a command's temporary folder, and explains failed writes by looking
 * for a full file system. A folder made here stays registered for removal on a signal while the
 * object owns it; the destructor or Keep ends both. A folder given by the user is neither
 * registered nor owned, so nothing here removes it.
 */
#include "cli/TempFolder.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>

#include "cli/terminal/Signals.h"

namespace cli {

TempFolder::TempFolder(const std::optional<std::string>& given, const std::string& purpose, const std::string& base) {
    if (given) {
        m_path = *given;
        return;
    }
    std::filesystem::path folder = base;
    if (base.empty()) {
        std::error_code ec;
        folder = std::filesystem::temp_directory_path(ec);
        if (ec) folder = "/tmp";
    }
    std::string pattern = (folder / ((base.empty() ? "sonvey-" : ".sonvey-") + purpose + "-XXXXXX")).string();
    // Registered before it exists, so a forced end in between cannot leave it behind.
    RegisterTemporary(pattern);
    // mkdtemp replaces the X's in place, so it gets a copy: the pattern must stay as registered to
    // be unregistered below.
    std::string made = pattern;
    if (::mkdtemp(made.data())) {
        RegisterTemporary(made);
        m_path = made;
        m_owned = true;
    }
    UnregisterTemporary(pattern);
}

TempFolder::~TempFolder() {
    if (!m_owned) return;
    std::error_code ec;
    // Removal comes before unregistering, so a signal in between still finds the folder
    // registered.
    std::filesystem::remove_all(m_path, ec);
    UnregisterTemporary(m_path);
}

void TempFolder::Keep() {
    if (m_owned) UnregisterTemporary(m_path);
    m_owned = false;
}

std::string NoSpaceLeft(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        std::error_code ec;
        std::filesystem::path folder = path;
        if (!std::filesystem::is_directory(folder, ec)) folder = folder.parent_path();
        // Our private folders go with the command: the folder named is the one the user knows.
        while (folder.filename().string().rfind("sonvey-", 0) == 0 ||
               folder.filename().string().rfind(".sonvey-", 0) == 0)
            folder = folder.parent_path();
        if (folder.empty()) folder = ".";
        struct statvfs space {};
        if (::statvfs(folder.c_str(), &space) != 0) continue;
        // Widened before multiplying; 255 free blocks of 4096 bytes (1044480) fall under the limit
        // of 1048576, 256 do not.
        if (static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < (1ull << 20))
            return "no space is left on the file system of " +
                   (folder == "." ? std::string("the current folder") : folder.string());
    }
    return {};
}

}  // namespace cli
