// The file call seam: each file call asks here first, so that tests can make the k-th call of a
// kind fail (platform::failFileCall).
#pragma once

#include "platform/host.h"

namespace platform {
namespace detail {

// Counts one call of the kind; false (with the last error set) when this call is to fail.
bool fileCallAllowed(FileCall kind);

}  // namespace detail
}  // namespace platform
