// The host of the start benchmark: opens and describes one WAV file through the facade, then exits;
// "--objects" before the path prints what the process loaded (LoadedObjects.h).
#include <cstring>

#include <sonvey/sonvey.h>

#include "LoadedObjects.h"

int main(int argc, char** argv) {
    const bool objects = argc == 3 && std::strcmp(argv[1], "--objects") == 0;
    if (argc != 2 && !objects) return 2;
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = argv[argc - 1];
    if (!facade.OpenFile(info.strFilePath, &info) || info.dwAudioFormat != AF_WAV) return 1;
    if (objects) bench::PrintLoadedObjects();
    return 0;
}
