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
        WCHAR line[kBufferCharacters];
        int length = _snwprintf(line, kBufferCharacters, format, index,
                                reinterpret_cast<void*>(address), reinterpret_cast<void*>(mapped));
        if (length < 0) length = 0;
        // Lines with 64-bit addresses are longer than the unit's: send the buffer early rather
        // than cut a line or write past the buffer.
        if (m_length > 0 && m_length + length > kBufferCharacters - 1) flush();
        if (m_length == 0) append(CORE_WTEXT("\r\n"), 2);
        append(line, length);
        if (m_length > kSendThreshold) flush();
    }
    void flush() {
        if (m_length > 0) NKDbgPrintfW(CORE_WTEXT("%s"), m_text);
        m_length = 0;
        m_text[0] = 0;
    }

private:
    void append(const WCHAR* text, int length) {
        for (int i = 0; i < length && m_length < kBufferCharacters - 1; ++i)
            m_text[m_length++] = text[i];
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
