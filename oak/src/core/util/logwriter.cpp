// The log writer: one record is formatted into a fixed buffer on the stack, cut into chunks of
// at most 255 characters (every chunk but the last ends in the split marker "LOGSPLIT"), and
// each chunk goes to every output the logger's output mask selects.
#include <new>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/debug.h"

namespace core {
namespace log {

namespace {

const int kRecordCapacity = 996;
const int kChunkCapacity = 255;
const unsigned int kHighestOutputBit = 30;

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

bool logger_manager::writeRecord(logger_manager* manager, logger& l, const WCHAR* format,
                                 va_list arguments) {
    WCHAR record[kRecordCapacity + 1];
    int length = kRecordCapacity;
    log_var_output_formater(l, format, arguments, record, &length);
    if (length > kRecordCapacity) length = kRecordCapacity;
    if (length <= 0) return true;
    record[length] = 0;

    const core::CStringW* marker = splitMarker();
    const WCHAR* markerText = marker != 0 ? marker->getString() : 0;
    int markerLength = marker != 0 ? marker->getLength() : 0;
    if (markerLength > kChunkCapacity - 1) markerLength = 0;

    WCHAR chunk[kChunkCapacity + 1];
    int offset = 0;
    while (offset < length) {
        const int remaining = length - offset;
        int taken;
        int chunkLength;
        const WCHAR* text;
        if (remaining > kChunkCapacity) {
            taken = kChunkCapacity - markerLength;
            for (int i = 0; i < taken; ++i) chunk[i] = record[offset + i];
            for (int i = 0; i < markerLength; ++i) chunk[taken + i] = markerText[i];
            chunkLength = kChunkCapacity;
            chunk[chunkLength] = 0;
            text = chunk;
        } else {
            // The last piece (most records are one) is the record's own zero-terminated tail.
            taken = remaining;
            chunkLength = taken;
            text = record + offset;
        }

        const unsigned int outputs = l.m_outputs;
        for (unsigned int bit = 0; bit <= kHighestOutputBit && (outputs >> bit) != 0; ++bit) {
            switch (outputs & (1u << bit)) {
                case LOG_OUTPUT_DEBUGGER:
                    OutputDebugStringW(text);
                    break;
                case LOG_OUTPUT_CONSOLE:
                    OutputConsoleStringW(text);
                    break;
                case LOG_OUTPUT_FILE:
                    if (manager != 0) manager->writeToFile(l, text, chunkLength);
                    break;
                case LOG_OUTPUT_NETWORK:
                    if (manager != 0) manager->writeToNetwork(l, text, chunkLength);
                    break;
                default:
                    break;
            }
        }
        offset += taken;
    }
    return true;
}

}  // namespace log
}  // namespace core
