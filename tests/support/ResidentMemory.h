#pragma once

#include <fstream>
#include <string>

namespace tavlo::test {

// The process's resident size now, in KiB (0 where the system does not tell it).
inline long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

} // namespace tavlo::test
