// The file call seam: each file call asks here first, so that tests can make the k-th call of a
// kind fail (platform::failFileCall). Without the test hooks every call is allowed and nothing
// is counted; the kinds of call still come from platform/testhooks.h.
#pragma once

#include "platform/testhooks.h"

namespace platform {
namespace detail {

#if TOVREL_TEST_HOOKS
// Counts one call of the kind; false (with the last error set) when this call is to fail.
bool fileCallAllowed(FileCall kind);
#else
inline bool fileCallAllowed(FileCall) { return true; }
#endif

}  // namespace detail
}  // namespace platform
