#include "cli/TempFolder.h"

#include <cstdlib>
#include <filesystem>

namespace cli {

TempFolder::TempFolder(const std::optional<std::string>& given, const std::string& purpose) {
    if (given) {
        m_path = *given;
        return;
    }
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / ("sonvey-" + purpose + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) {
        m_path = pattern;
        m_owned = true;
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (m_owned) std::filesystem::remove_all(m_path, ec);
}

}  // namespace cli
