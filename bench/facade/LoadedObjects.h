// What both hosts of the start benchmark print when asked: the shared objects the process has loaded.
#pragma once

#include <link.h>

#include <cstdio>
#include <cstring>

namespace bench {

// Prints the count of shared objects loaded into this process (the program itself and the kernel's vDSO
// left out), then their names one a line.
inline void PrintLoadedObjects() {
    int count = 0;
    const auto visit = [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name && !std::strstr(info->dlpi_name, "linux-vdso")) {
            ++*static_cast<int*>(data);
            std::printf("%s\n", info->dlpi_name);
        }
        return 0;
    };
    dl_iterate_phdr(visit, &count);
    std::printf("%d\n", count);
}

}  // namespace bench
