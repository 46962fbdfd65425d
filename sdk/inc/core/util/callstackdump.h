// The call-stack dump that follows a failed CORE_ASSERT.
#pragma once

namespace core {
namespace log {

// Writes the calling thread's call stack to the debugger print.
void dumpCallStack();

}  // namespace log
}  // namespace core
