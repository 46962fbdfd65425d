// The log line formatter: one log call becomes the text of one record, an optional prefix chosen
// by the logger's line-prefix flags, the message, and a line end, straight in the caller's buffer.
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace core {
namespace log {

namespace {

// Room of the prefix string, reserved once so that the fields need no reallocation.
const int kPrefixRoom = 964;
// The line-prefix bits that add a field; the others add nothing.
const unsigned int kPrefixFields =
    LOG_PREFIX_LEVEL | LOG_PREFIX_THREAD | LOG_PREFIX_TID | LOG_PREFIX_NAME | LOG_PREFIX_TICKS;

void appendPrefixFields(const logger& l, core::CStringW& prefix) {
    const unsigned int fields = l.m_format;
    // The fields always come in this order, whatever the values of their bits.
    if (fields & LOG_PREFIX_LEVEL) prefix.appendFormat(CORE_WTEXT("<4>|"));
    if (fields & LOG_PREFIX_THREAD)
        prefix.appendFormat(CORE_WTEXT("[%-10.10s]|"), CORE_WTEXT("MAIN-THR"));
    if (fields & LOG_PREFIX_TID)
        prefix.appendFormat(CORE_WTEXT(">TID=%#8X|"), GetCurrentThreadId());
    if (fields & LOG_PREFIX_NAME)
        prefix.appendFormat(CORE_WTEXT("%-16.16s|"), l.m_name.getString());
    if (fields & LOG_PREFIX_TICKS) {
        prefix.appendFormat(CORE_WTEXT("TC =%10d|"), static_cast<int>(GetTickCount()));
    }
}

bool isHighSurrogate(WCHAR ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool isLowSurrogate(WCHAR ch) { return ch >= 0xDC00 && ch < 0xE000; }

// A body cut at the end of the buffer: a first half of a surrogate pair left alone at its end
// goes. Returns the body's new length.
int withoutCutHalf(const WCHAR* body, int length) {
    return length > 0 && isHighSurrogate(body[length - 1]) ? length - 1 : length;
}

// A body that filled the buffer (at least 2 characters): its last two characters become the
// line end. When the first of them is the second half of a surrogate pair, the whole pair gives
// way and the body ends one character earlier. Returns the body's new length, line end included.
int endWithLineEnd(WCHAR* body, int length) {
    if (length >= 3 && isHighSurrogate(body[length - 3]) && isLowSurrogate(body[length - 2]))
        --length;
    body[length - 2] = u'\r';
    body[length - 1] = u'\n';
    return length;
}

}  // namespace

int logger_manager::log_var_output_formater(logger& l, const WCHAR* format, va_list arguments,
                                            WCHAR* buffer, int* capacity) {
    CORE_FUNCTION_NAME("core::log::logger_manager::log_var_output_formater");
    const int room = *capacity > 0 ? *capacity : 0;
    if (format == 0) format = CORE_WTEXT("");  // nothing to print rather than a null read

    int prefixCount = 0;
    // Without a field the prefix stays empty: no string is made for it, so that a plain record
    // allocates nothing.
    if (l.m_format & kPrefixFields) {
        core::CStringW prefix;
        prefix.getBuffer(kPrefixRoom);
        prefix.releaseBufferSetLength(0);
        appendPrefixFields(l, prefix);
        if (prefix.getLength() > 0) {
            prefixCount = _snwprintf(buffer, static_cast<size_t>(room), CORE_WTEXT("%s%s "),
                                     prefix.getString(), CORE_WTEXT(""));
            if (prefixCount < 0) prefixCount = room;
        }
    }

    const int bodyRoom = room - prefixCount;
    const int printed = bodyRoom > 0 ? _vsnwprintf(buffer + prefixCount,
                                                   static_cast<size_t>(bodyRoom), format, arguments)
                                     : -1;
    int bodyCount = printed < 0 ? bodyRoom : printed;

    int lineEnd = 0;
    if (bodyCount > 1 && buffer[prefixCount + bodyCount - 1] == u'\n') {
        // the message brings its own line end
    } else if (l.m_flags & LOG_NO_LINE_END) {
        // the logger asked for none
        if (printed < 0) bodyCount = withoutCutHalf(buffer + prefixCount, bodyCount);
    } else if (room - prefixCount - bodyCount > 2) {
        buffer[prefixCount + bodyCount] = u'\r';
        buffer[prefixCount + bodyCount + 1] = u'\n';
        lineEnd = 2;
    } else {
        // The message filled the buffer: its last two characters give way to the line end.
        CORE_ASSERT_AT(bodyCount >= 2, "bodyCount >= 2", core_assert_function_name, 549);
        if (bodyCount >= 2) bodyCount = endWithLineEnd(buffer + prefixCount, bodyCount);
    }

    *capacity = prefixCount + bodyCount + lineEnd;
    return *capacity;
}

}  // namespace log
}  // namespace core
