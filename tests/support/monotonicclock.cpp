// The real monotonic clock (see monotonicclock.h).
#include "support/monotonicclock.h"

#include <time.h>

namespace evmdtest {

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace evmdtest
