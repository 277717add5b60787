#pragma once

// What the test process holds: open descriptors and memory in use.

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

inline int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count - 1;  // the directory being read
}

// Memory in use: freed heap memory is handed back first, so the figure counts what is
// still held and not what the allocator keeps on its free lists after many threads came
// and went.
inline double ResidentMegabytes() {
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

}  // namespace testsupport
