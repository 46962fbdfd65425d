// The level generator of the skip-list maps: one process-wide linear congruential state, shared
// by every map and set back to 1 at each load of the library.
#include "core/container/map.h"

namespace core {
namespace detail {

namespace {

unsigned int g_mapLevelState = 1;

}  // namespace

void resetMapLevelGenerator() { g_mapLevelState = 1; }

unsigned int drawMapLevel() {
    g_mapLevelState = g_mapLevelState * 214013u + 2531011u;
    return (g_mapLevelState >> 16) & 0x7FFFu;
}

}  // namespace detail
}  // namespace core
