// Debugger output, the formatted debugger print and the second text output. Texts go to the
// installed sink, or as UTF-8 to standard error (standard output for the second text output),
// exactly as given. One recursive lock orders all writers, so that texts never interleave, a
// sink may itself write debugger output, and removing a sink waits for calls still in it.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/debug.h"
#include "platform/host.h"
#include "platform/text.h"
#include "utf.h"

namespace {

pthread_mutex_t g_outputLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
platform::DebugSink g_sink = 0;
void* g_sinkContext = 0;
volatile bool g_breakOnTrap = false;

class OutputLock {
public:
    OutputLock() { pthread_mutex_lock(&g_outputLock); }
    ~OutputLock() { pthread_mutex_unlock(&g_outputLock); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

void writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

// Writes the text as UTF-8 in pieces from a stack buffer, so that output needs no heap.
void writeUtf8(int fd, const WCHAR* text) {
    const size_t length = platform::detail::wideLength(text);
    char piece[1024];
    size_t used = 0;
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        unsigned cp = platform::detail::nextCodePoint(text, length, &index, &lone);
        if (lone) cp = platform::detail::kReplacementCharacter;
        used += platform::detail::encodeUtf8(cp, piece + used);
        if (used > sizeof piece - 4) {
            writeAll(fd, piece, used);
            used = 0;
        }
    }
    if (used > 0) writeAll(fd, piece, used);
}

void emit(platform::DebugChannel channel, const WCHAR* text) {
    if (text == 0) return;
    OutputLock lock;
    if (g_sink != 0) {
        g_sink(g_sinkContext, channel, text);
        return;
    }
    writeUtf8(channel == platform::DebugChannel::Console ? STDOUT_FILENO : STDERR_FILENO, text);
}

}  // namespace

namespace platform {

void setDebugSink(DebugSink sink, void* context) {
    OutputLock lock;
    g_sink = sink;
    g_sinkContext = sink != 0 ? context : 0;
}

void setBreakOnTrap(bool on) { g_breakOnTrap = on; }

}  // namespace platform

void OutputDebugStringW(LPCWSTR text) { emit(platform::DebugChannel::DebugOutput, text); }

void OutputConsoleStringW(LPCWSTR text) { emit(platform::DebugChannel::Console, text); }

void NKDbgPrintfW(LPCWSTR format, ...) {
    if (format == 0) return;
    // Most prints fit the stack buffer; a longer one is formatted again into a block that grows
    // until the whole text fits.
    WCHAR small[512];
    va_list args;
    va_start(args, format);
    va_list attempt;
    va_copy(attempt, args);
    int written = _vsnwprintf(small, sizeof small / sizeof small[0] - 1, format, attempt);
    va_end(attempt);
    if (written >= 0) {
        small[written] = 0;
        emit(platform::DebugChannel::DebugPrint, small);
        va_end(args);
        return;
    }
    size_t capacity = 2 * (sizeof small / sizeof small[0]);
    const size_t kLimit = 1u << 24;
    while (capacity <= kLimit) {
        WCHAR* block = static_cast<WCHAR*>(malloc(capacity * sizeof(WCHAR)));
        if (block == 0) break;
        va_copy(attempt, args);
        written = _vsnwprintf(block, capacity - 1, format, attempt);
        va_end(attempt);
        if (written >= 0) {
            block[written] = 0;
            emit(platform::DebugChannel::DebugPrint, block);
            free(block);
            va_end(args);
            return;
        }
        free(block);
        capacity *= 2;
    }
    // Out of memory or absurdly long: print what the stack buffer holds.
    small[sizeof small / sizeof small[0] - 1] = 0;
    emit(platform::DebugChannel::DebugPrint, small);
    va_end(args);
}

void DebugBreak() {
    if (g_breakOnTrap) raise(SIGTRAP);
}
