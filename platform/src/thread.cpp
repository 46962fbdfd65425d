// The calling thread's identifier: the kernel's thread id, which fits the unit's 32 bits.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sync.h"

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
