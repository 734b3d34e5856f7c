// The host that LoadOnFirstUseTest runs: built against libsonvey.so as a host is, it opens and decodes the
// file it is given (tracks in the temporary folder given), prints the two results and then every shared
// object the process has loaded, one a line.
#include <link.h>

#include <cstdio>
#include <memory>

#include <sonvey/sonvey.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = argv[1];
    info.strTempFolder = argv[2];
    const int opened = facade.OpenFile(info.strFilePath, &info);
    const int decoded = opened ? facade.GetPCMData(&info, nullptr) : 0;
    std::unique_ptr<CTrackList> tracks(info.pTrackList);
    info.pTrackList = nullptr;
    std::printf("opened %d decoded %d\n", opened, decoded);
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void*) {
            std::printf("%s\n", object->dlpi_name);
            return 0;
        },
        nullptr);
    return 0;
}
