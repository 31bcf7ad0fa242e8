#pragma once
// CPU time of the whole process, for benchmarks that report a share of a core.

#include <ctime>

namespace velnora::test {

inline double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace velnora::test
