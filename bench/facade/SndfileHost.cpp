// The peer of the start benchmark: opens one WAV file with libsndfile alone and closes it; "--objects"
// before the path prints what the process loaded (LoadedObjects.h).
#include <cstring>

#include <sndfile.h>

#include "LoadedObjects.h"

int main(int argc, char** argv) {
    const bool objects = argc == 3 && std::strcmp(argv[1], "--objects") == 0;
    if (argc != 2 && !objects) return 2;
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[argc - 1], SFM_READ, &info);
    if (!file || info.frames <= 0) return 1;
    sf_close(file);
    if (objects) bench::PrintLoadedObjects();
    return 0;
}
