#pragma once

// The process's own memory figures, for benchmarks that print a peak.

#include <fstream>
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

// Starts the peak-RSS mark afresh, so the peak reflects what runs next and not the set-up.
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace ombrelo::bench
