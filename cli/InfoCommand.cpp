// sonvey info FILE: opens a file and prints its description.
#include <cstdio>
#include <filesystem>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Describe.h"

namespace cli {

int RunInfo(const Args& args) {
    const Arguments parsed(args, {}, {});
    if (parsed.Positional().size() != 1) throw UsageError{"info takes one FILE"};
    const std::string& path = parsed.Positional()[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);

    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = path;
    if (!facade.OpenFile(path, &info)) {
        if (facade.m_nErrorCode == 1)
            return Fail("cannot open " + path + ": no codec handles the extension '" + ExtensionOf(path) + "'");
        return Fail("cannot open " + path + ": not a readable audio file of its kind");
    }
    std::printf("file:        %s\n%s%s", path.c_str(), DescribeRecord(info).c_str(), DescribeTag(path).c_str());
    return 0;
}

}  // namespace cli
