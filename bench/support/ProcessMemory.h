#pragma once

// Resident memory of this process, for benchmarks that report a peak beside their time.

#include <fstream>
#include <malloc.h>
#include <string>

namespace ombrelo::bench {

// Kibibytes of a field of /proc/self/status ("VmHWM", "VmRSS").
inline double statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    return 0;
}

// Starts the peak-RSS mark afresh, so the peak reflects what follows and not the set-up. Free heap goes
// back to the system first, so what follows cannot hide its use in memory that earlier work left.
inline void resetPeak() {
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace ombrelo::bench
