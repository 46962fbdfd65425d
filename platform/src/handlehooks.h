// CloseHandle closes files itself; other kinds of handle (the message queues of the event
// manager's code) may register a closer here. Without one, CloseHandle refuses every handle that
// is not an open file with ERROR_INVALID_HANDLE and leaves it alone.
#pragma once

#include "platform/types.h"

namespace platform {
namespace detail {

// Returns true when it owns the handle, with *result what CloseHandle is to return (and the
// last error set by the closer); false leaves the handle to CloseHandle's refusal.
typedef bool (*ForeignHandleCloser)(HANDLE handle, BOOL* result);
void setForeignHandleCloser(ForeignHandleCloser closer);

}  // namespace detail
}  // namespace platform
