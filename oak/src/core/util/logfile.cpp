// The log file output: the file named after the executable (".exe" becomes ".log"), rotated
// through three generations when the manager opens it, written as UTF-16 with a byte order mark,
// flushed once in eleven writes (at once after an error record) and cut back at the size limit.
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/atomic.h"
#include "platform/file.h"
#include "platform/module.h"

namespace core {
namespace log {

namespace {

// The process-wide flush counters, shared by all loggers.
const int kFlushPeriod = 10;
const int kUrgentFlushes = 5;
int g_flushCountdown = kFlushPeriod;
int g_urgentFlushes = 0;

const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};

void writeBytes(HANDLE file, const void* bytes, DWORD count) {
    DWORD written = 0;
    WriteFile(file, bytes, count, &written, 0);
}

bool fileExists(const core::CStringW& name) {
    return GetFileAttributesW(name.getString()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

namespace detail {

void resetLogFlushCounters() {
    g_flushCountdown = kFlushPeriod;
    g_urgentFlushes = 0;
}

}  // namespace detail

void logger_manager::openLogFile() {
    m_lock.lock();

    core::CStringW name;
    WCHAR* path = name.getBuffer(MAX_PATH);
    if (path != 0) {
        path[0] = 0;
        GetModuleFileNameW(0, path, MAX_PATH);
        path[MAX_PATH] = 0;
    }
    name.releaseBuffer(-1);
    // A path without ".exe" would name the executable itself: then there is no log file.
    const bool named = name.replaceAll(CORE_WTEXT(".exe"), CORE_WTEXT(".log")) > 0;

    closeLogFile();

    if (named) {
        if (fileExists(name)) {
            core::CStringW second(name);
            second.replaceAll(CORE_WTEXT(".log"), CORE_WTEXT("2.log"));
            if (fileExists(second)) {
                core::CStringW third(second);
                third.replaceAll(CORE_WTEXT("2.log"), CORE_WTEXT("3.log"));
                if (wcscmp(third.getString(), second.getString()) != 0 &&
                    wcscmp(third.getString(), name.getString()) != 0) {
                    DeleteFileW(third.getString());
                    MoveFileW(second.getString(), third.getString());
                }
            }
            if (wcscmp(second.getString(), name.getString()) != 0)
                MoveFileW(name.getString(), second.getString());
        }

        m_file = CreateFileW(name.getString(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, 0);
        if (m_file != INVALID_HANDLE_VALUE) {
            // When the old file could not be moved away, append to it rather than write over
            // its first records; only a new file gets the byte order mark.
            const DWORD end = SetFilePointer(m_file, 0, 0, FILE_END);
            if (end == 0 || end == INVALID_SET_FILE_POINTER) {
                writeBytes(m_file, kByteOrderMark, sizeof(kByteOrderMark));
                FlushFileBuffers(m_file);
            }
            m_fileName = name;
        }
    }

    m_lock.unlock();
}

void logger_manager::closeLogFile() {
    if (m_file != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(m_file);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    m_fileName.empty();
}

int logger_manager::writeToFile(logger& l, const WCHAR* chunk, int length) {
    if (!(l.m_flags & LOG_FLUSHED)) {
        l.m_flags |= LOG_FLUSHED;
        g_urgentFlushes = kUrgentFlushes;
    }
    if (m_file == INVALID_HANDLE_VALUE || length <= 0) return 0;

    const DWORD bytes = static_cast<DWORD>(length) * 2u;
    DWORD written = 0;
    const BOOL ok = WriteFile(m_file, chunk, bytes, &written, 0);
    // A failed write is counted in full; a write that reports success with nothing written
    // counts nothing.
    const LONG counted = (ok && written == 0) ? 0 : static_cast<LONG>(bytes);

    if (g_flushCountdown != 0 && g_urgentFlushes <= 0) {
        --g_flushCountdown;
    } else {
        FlushFileBuffers(m_file);
        if (g_urgentFlushes > 0) --g_urgentFlushes;
        g_flushCountdown = kFlushPeriod;
    }

    if (counted == 0) return 0;
    const LONG total = InterlockedAdd(&m_bytesWritten, counted);
    const unsigned int limit = detail::logDefaults().fileSizeLimit;
    if (limit != 0 && static_cast<unsigned int>(total) > limit) {
        SetFilePointer(m_file, 0, 0, FILE_BEGIN);
        SetEndOfFile(m_file);
        writeBytes(m_file, kByteOrderMark, sizeof(kByteOrderMark));
        FlushFileBuffers(m_file);
        const WCHAR* notice = CORE_WTEXT("*** LOG FILE TRUNCATED ****\n");
        writeBytes(m_file, notice, static_cast<DWORD>(wcslen(notice) * 2u));
        InterlockedAdd(&m_bytesWritten, -m_bytesWritten);
    }
    return static_cast<int>(counted);
}

}  // namespace log
}  // namespace core
