// The benchmark process's resident memory as Linux reports it in /proc/self/status, for the benchmarks that measure
// how much memory a piece of work takes at its peak: reset the peak, note the size, do the work, read the peak.
#pragma once

#include <fstream>
#include <string>

namespace tarnwick::bench
{
/** A field of /proc/self/status in kB ("VmRSS" the size now, "VmHWM" the peak since the last reset); 0 when the field
    is not there. */
inline long statusKilobytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::stol (line.substr (field.size() + 1));
    return 0;
}

/** Starts the kernel's high-water mark of resident memory ("VmHWM") again from the current size. */
inline void resetPeakResidentMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}
} // namespace tarnwick::bench
