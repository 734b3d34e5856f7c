/*
 * Makes, owns and removes a command's temporary folder. A folder given by the user is only
 * remembered, so the destructor leaves it alone. A new one is registered for removal on a forced
 * end for as long as it is owned.
 */
#include "cli/TempFolder.h"

#include <cstdlib>
#include <filesystem>

#include "cli/Signals.h"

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
    // mkdtemp overwrites the X's in place, so it works on a copy and the pattern stays intact for
    // unregistering.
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
    // Removed before it is unregistered, so a forced end halfway through still finds the path.
    std::filesystem::remove_all(m_path, ec);
    UnregisterTemporary(m_path);
}

void TempFolder::Keep() {
    if (m_owned) UnregisterTemporary(m_path);
    m_owned = false;
}

}  // namespace cli
