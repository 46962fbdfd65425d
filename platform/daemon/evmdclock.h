// The bus daemon's clock: the host's monotonic clock, for the loop's time-outs, the hold and
// stall times and the log's intervals. The daemon keeps real time whatever clock the platform
// library of its process uses.
#pragma once

#include <stdint.h>
#include <time.h>

namespace platform {
namespace evmd {

inline uint64_t monotonicUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

inline uint64_t monotonicMs() { return monotonicUs() / 1000u; }

}  // namespace evmd
}  // namespace platform
