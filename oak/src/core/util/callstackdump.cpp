// The call-stack dump that follows a failed CORE_ASSERT: the return addresses of the calling
// thread, classed by the unit's address map, printed in debugger prints of bounded length.
#include "platform/debug.h"
#include "platform/text.h"

#include "core/util/wideliteral.h"

namespace core {
namespace log {

namespace {

const ULONG kMaxFrames = 30;
const int kBufferCharacters = 256;
// A buffer is sent once it holds more than this; every line is shorter than the rest of it.
const int kSendThreshold = 205;

class DumpBuffer {
public:
    DumpBuffer() : m_length(0) { m_text[0] = 0; }

    void appendLine(const WCHAR* format, int index, ULONG_PTR address, ULONG_PTR mapped) {
        if (m_length == 0) append(CORE_WTEXT("\r\n"), 0, 0, 0);
        append(format, index, address, mapped);
        if (m_length > kSendThreshold) flush();
    }
    void flush() {
        if (m_length > 0) NKDbgPrintfW(m_text);
        m_length = 0;
        m_text[0] = 0;
    }

private:
    void append(const WCHAR* format, int index, ULONG_PTR address, ULONG_PTR mapped) {
        const int room = kBufferCharacters - 1 - m_length;
        if (room <= 0) return;
        int written = _snwprintf(m_text + m_length, static_cast<size_t>(room), format, index,
                                 reinterpret_cast<void*>(address),
                                 reinterpret_cast<void*>(mapped));
        if (written < 0) written = room;  // cut: the zero below ends it
        m_length += written;
        m_text[m_length] = 0;
    }

    WCHAR m_text[kBufferCharacters];
    int m_length;
};

}  // namespace

void dumpCallStack() {
    CallSnapshot frames[kMaxFrames];
    ULONG count = GetCallStackSnapshot(kMaxFrames, frames, 0, 0);
    if (count > kMaxFrames) count = kMaxFrames;

    DumpBuffer buffer;
    buffer.appendLine(CORE_WTEXT("*** Call Stack:\r\n"), 0, 0, 0);
    buffer.appendLine(CORE_WTEXT("***     Location    PhysAdr    VirtAdr(map)\r\n"), 0, 0, 0);
    for (ULONG i = 0; i < count; ++i) {
        const ULONG_PTR address = frames[i].dwReturnAddr;
        const int index = static_cast<int>(i) + 1;
        if (address >= 0x80000000u) {
            buffer.appendLine(CORE_WTEXT("*** %02d: CE KERNEL   0x%p ----------\r\n"), index,
                              address, 0);
        } else if (address >= 0x02000000u && address <= 0x03FFFFFEu) {
            buffer.appendLine(CORE_WTEXT("*** %02d: XIP DLL     0x%p ----------\r\n"), index,
                              address, 0);
        } else {
            buffer.appendLine(CORE_WTEXT("*** %02d: APPLICATION 0x%p 0x%p\r\n"), index, address,
                              address & 0x00FFFFFFu);
        }
    }
    buffer.flush();
}

}  // namespace log
}  // namespace core
