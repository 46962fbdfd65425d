// The log writer: one record is formatted into a fixed buffer on the stack, cut into chunks of
// at most 255 characters (every chunk but the last ends in the split marker "LOGSPLIT"), and
// each chunk goes to every output the logger's output mask selects.
#include <string.h>

#include <new>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/debug.h"

namespace core {
namespace log {

namespace {

const int kRecordCapacity = 996;
const int kChunkCapacity = 255;

// The split marker, a process-wide string made at load and released at unload.
alignas(core::CStringW) unsigned char g_splitMarkerStorage[sizeof(core::CStringW)];
bool g_splitMarkerMade = false;

const core::CStringW* splitMarker() {
    return g_splitMarkerMade ? reinterpret_cast<const core::CStringW*>(g_splitMarkerStorage) : 0;
}

}  // namespace

namespace detail {

void createSplitMarker() {
    if (g_splitMarkerMade) return;
    ::new (static_cast<void*>(g_splitMarkerStorage)) core::CStringW(CORE_WTEXT("LOGSPLIT"));
    g_splitMarkerMade = true;
}

void releaseSplitMarker() {
    if (!g_splitMarkerMade) return;
    g_splitMarkerMade = false;
    reinterpret_cast<core::CStringW*>(g_splitMarkerStorage)->~CStringW();
}

}  // namespace detail

bool logger_manager::log_var(logger& l, const WCHAR* format, va_list arguments) {
    return writeRecord(this, l, format, arguments);
}

namespace {

// Hands one zero-terminated chunk to every output of the mask, from bit 0 upwards. The loop visits
// only the bits that are set (most loggers have one), lowest first; a bit that names no output
// reaches none.
void writeChunk(logger_manager* manager, logger& l, const WCHAR* text, int length) {
    for (unsigned int rest = l.m_outputs; rest != 0; rest &= rest - 1u) {
        switch (rest & (0u - rest)) {
        case LOG_OUTPUT_DEBUGGER: OutputDebugStringW(text); break;
        case LOG_OUTPUT_CONSOLE: OutputConsoleStringW(text); break;
        case LOG_OUTPUT_FILE:
            if (manager != 0) manager->writeToFile(l, text, length);
            break;
        case LOG_OUTPUT_NETWORK:
            if (manager != 0) manager->writeToNetwork(l, text, length);
            break;
        default: break;
        }
    }
}

bool isHighSurrogate(WCHAR ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool isLowSurrogate(WCHAR ch) { return ch >= 0xDC00 && ch < 0xE000; }

// A record of more than one chunk: every chunk but the last is 247 characters of the record and
// the split marker, the last one the record's own zero-terminated tail. A cut that would fall
// between the two halves of a surrogate pair moves one character earlier, so that every chunk
// holds whole characters (the debugger shows each chunk on its own, and the network output
// converts each one to 8-bit text).
void writeChunks(logger_manager* manager, logger& l, const WCHAR* record, int length) {
    const core::CStringW* marker = splitMarker();
    const WCHAR* markerText = marker != 0 ? marker->getString() : 0;
    int markerLength = marker != 0 ? marker->getLength() : 0;
    if (markerLength > kChunkCapacity - 2) markerLength = 0;

    WCHAR chunk[kChunkCapacity + 1];
    int offset = 0;
    while (length - offset > kChunkCapacity) {
        int taken = kChunkCapacity - markerLength;
        if (isHighSurrogate(record[offset + taken - 1]) && isLowSurrogate(record[offset + taken]))
            --taken;
        memcpy(chunk, record + offset, static_cast<size_t>(taken) * sizeof(WCHAR));
        if (markerLength > 0)
            memcpy(chunk + taken, markerText, static_cast<size_t>(markerLength) * sizeof(WCHAR));
        chunk[taken + markerLength] = 0;
        writeChunk(manager, l, chunk, taken + markerLength);
        offset += taken;
    }
    writeChunk(manager, l, record + offset, length - offset);
}

}  // namespace

bool logger_manager::writeRecord(logger_manager* manager, logger& l, const WCHAR* format,
                                 va_list arguments) {
    WCHAR record[kRecordCapacity + 1];
    int length = kRecordCapacity;
    log_var_output_formater(l, format, arguments, record, &length);
    if (length > kRecordCapacity) length = kRecordCapacity;
    if (length <= 0) return true;
    record[length] = 0;

    if (length > kChunkCapacity) {
        writeChunks(manager, l, record, length);
    } else {
        writeChunk(manager, l, record, length);  // most records: one chunk
    }
    return true;
}

}  // namespace log
}  // namespace core
