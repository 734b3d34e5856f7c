// The peer of the start benchmark: opens one WAV file with libsndfile alone and closes it; "--objects"
// before the path prints what the process loaded (LoadedObjects.h). Built twice: as a C++ host, which holds
// the path in a std::string and so loads the C++ runtime as any C++ host does, and with SONVEY_C_RUNTIME_ONLY
// as a program that loads nothing past libsndfile and the C library.
#include <cstring>
#ifndef SONVEY_C_RUNTIME_ONLY
#include <string>
#endif

#include <sndfile.h>

#include "LoadedObjects.h"

int main(int argc, char** argv) {
    const bool objects = argc == 3 && std::strcmp(argv[1], "--objects") == 0;
    if (argc != 2 && !objects) return 2;
#ifdef SONVEY_C_RUNTIME_ONLY
    const char* path = argv[argc - 1];
#else
    const std::string held = argv[argc - 1];
    const char* path = held.c_str();
#endif
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file || info.frames <= 0) return 1;
    sf_close(file);
    if (objects) bench::PrintLoadedObjects();
    return 0;
}
