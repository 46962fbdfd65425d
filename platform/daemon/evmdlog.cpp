// The bus daemon's log. With a sink, each line goes to it as it comes. Without one, lines wait in
// a fixed buffer for standard error, which the loop writes without ever waiting for it (a pipe
// or terminal gets a descriptor of its own that does not block); lines that find the buffer full
// are counted, and the count is logged when it has drained. The lines that clients cause are
// rate-limited by kind, per process and for all processes together: a process's first
// kLogLinesPerInterval in kLogIntervalMs are written while all processes together have written
// fewer than kLogLinesAllProcesses; the others are counted for their process and told in one line
// when its interval is over. A process's budgets outlive its connections, so that one that
// reconnects again and again (by intent, or caught in a crash-and-restart loop) gains nothing.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "evmdclock.h"
#include "evmdimpl.h"

namespace platform {

namespace {

const size_t kLineBytes = 512;

const char* kindText(EventManagerDaemon::Impl::LogKind kind) {
    switch (kind) {
    case EventManagerDaemon::Impl::kRefusedMessage: return "refused messages";
    case EventManagerDaemon::Impl::kRefusedRequest: return "refused requests";
    case EventManagerDaemon::Impl::kOverShare: return "held or refused at a full share";
    case EventManagerDaemon::Impl::kOutOfMemory: return "refused for want of memory";
    case EventManagerDaemon::Impl::kClosed: return "closed connections";
    default: return "lines";
    }
}

// Whether the budget's interval has begun and is not over at now.
bool intervalRuns(const EventManagerDaemon::Impl::LogBudget& budget, uint64_t now) {
    return budget.intervalStart != 0 && now - budget.intervalStart < kLogIntervalMs;
}

}  // namespace

void EventManagerDaemon::Impl::startLog() {
    if (logSink || m_logBuffer) return;
    m_logCapacity = limits.logBufferBytes;
    m_logBuffer = static_cast<char*>(malloc(m_logCapacity));
    struct stat state;
    if (fstat(2, &state) != 0) return;  // no standard error: lines go nowhere
    m_logFd = 2;
    if (S_ISSOCK(state.st_mode)) {
        m_logIsSocket = true;  // sent with MSG_DONTWAIT
    } else if (S_ISFIFO(state.st_mode) || S_ISCHR(state.st_mode)) {
        // A description of our own, so that not waiting does not change the one shared with
        // the parent (a shell's terminal, say).
        const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            m_logFd = own;
            m_logOwnFd = true;
        }
    }
    // A regular file takes every write at once.
}

void EventManagerDaemon::Impl::stopLog() {
    drainLog();
    if (m_logOwnFd) ::close(m_logFd);
    m_logOwnFd = false;
    m_logIsSocket = false;
    m_logFd = -1;
    free(m_logBuffer);
    m_logBuffer = nullptr;
    m_logHead = m_logTail = 0;
}

bool EventManagerDaemon::Impl::logWaiting() const { return m_logFd >= 0 && m_logHead < m_logTail; }

int EventManagerDaemon::Impl::logPollFd() const { return m_logFd; }

void EventManagerDaemon::Impl::emit(const char* line) {
    if (logSink) {
        logSink(logContext, line);
        return;
    }
    const size_t length = strlen(line);
    if (!m_logBuffer) {
        // Before the loop runs (or without memory for the buffer): written as it comes.
        char text[kLineBytes + 1];
        const size_t kept = length < kLineBytes ? length : kLineBytes;
        memcpy(text, line, kept);
        text[kept] = '\n';
        ssize_t ignored = ::write(2, text, kept + 1);
        (void)ignored;
        return;
    }
    if (m_logFd < 0) return;
    if (m_logCapacity - m_logTail < length + 1 && m_logHead > 0) {
        memmove(m_logBuffer, m_logBuffer + m_logHead, m_logTail - m_logHead);
        m_logTail -= m_logHead;
        m_logHead = 0;
    }
    if (m_logCapacity - m_logTail < length + 1) {
        ++m_logDropped;
        return;
    }
    memcpy(m_logBuffer + m_logTail, line, length);
    m_logBuffer[m_logTail + length] = '\n';
    m_logTail += length + 1;
    drainLog();
}

void EventManagerDaemon::Impl::drainLog() {
    while (m_logFd >= 0 && m_logBuffer) {
        while (m_logHead < m_logTail) {
            const size_t left = m_logTail - m_logHead;
            const ssize_t written = m_logIsSocket ? ::send(m_logFd, m_logBuffer + m_logHead, left,
                                                           MSG_DONTWAIT | MSG_NOSIGNAL)
                                                  : ::write(m_logFd, m_logBuffer + m_logHead, left);
            if (written > 0) {
                m_logHead += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // Standard error is gone: nothing will take these lines.
            m_logHead = m_logTail;
        }
        m_logHead = m_logTail = 0;
        if (m_logDropped == 0) return;
        char line[kLineBytes];
        snprintf(line, sizeof line,
                 "evmd: %u log lines dropped: standard error did not take them in time",
                 m_logDropped);
        m_logDropped = 0;
        emit(line);
    }
}

void EventManagerDaemon::Impl::log(const char* format, ...) {
    char line[kLineBytes];
    const int prefix = snprintf(line, sizeof line, "evmd: ");
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line + prefix, sizeof line - prefix, format, arguments);
    va_end(arguments);
    emit(line);
}

void EventManagerDaemon::Impl::logFor(Connection* c, LogKind kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logForProcessV(c ? c->pid : 0, kind, format, arguments);
    va_end(arguments);
}

void EventManagerDaemon::Impl::logForProcess(pid_t pid, LogKind kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logForProcessV(pid, kind, format, arguments);
    va_end(arguments);
}

void EventManagerDaemon::Impl::logForProcessV(pid_t pid, LogKind kind, const char* format,
                                              va_list arguments) {
    const uint64_t now = evmd::monotonicMs();
    ProcessLog& process = processLog(pid, now);
    LogBudget& own = process.budgets[kind];
    if (!intervalRuns(own, now)) {
        if (own.suppressed) logSummary(process, kind);
        own.intervalStart = now;
        own.lines = 0;
    }
    LogBudget& all = m_allProcesses[kind];
    if (!intervalRuns(all, now)) {
        all.intervalStart = now;
        all.lines = 0;
    }
    if (own.lines >= kLogLinesPerInterval || all.lines >= kLogLinesAllProcesses) {
        ++own.suppressed;
        return;
    }
    ++own.lines;
    ++all.lines;
    char line[kLineBytes];
    const int prefix = snprintf(line, sizeof line, "evmd: ");
    vsnprintf(line + prefix, sizeof line - prefix, format, arguments);
    emit(line);
}

EventManagerDaemon::Impl::ProcessLog& EventManagerDaemon::Impl::processLog(pid_t pid,
                                                                           uint64_t now) {
    if (pid <= 0) return m_otherProcesses;
    ProcessLog* reusable = nullptr;
    for (ProcessLog& process : m_processLogs) {
        if (process.pid == pid) return process;
        if (reusable) continue;
        bool running = false;
        for (const LogBudget& budget : process.budgets) running |= intervalRuns(budget, now);
        if (process.pid == 0 || !running) reusable = &process;
    }
    if (!reusable) return m_otherProcesses;
    // The intervals of the process it held are over: what they held back is told now.
    for (unsigned kind = 0; kind < kLogKinds; ++kind) {
        if (reusable->budgets[kind].suppressed) logSummary(*reusable, kind);
    }
    *reusable = ProcessLog();
    reusable->pid = pid;
    return *reusable;
}

void EventManagerDaemon::Impl::logSummary(ProcessLog& process, unsigned kind) {
    LogBudget& budget = process.budgets[kind];
    const char* text = kindText(static_cast<LogKind>(kind));
    if (&process == &m_otherProcesses) {
        log("other processes: %u more lines of %s in %u s", budget.suppressed, text,
            kLogIntervalMs / 1000);
    } else {
        log("process %d: %u more lines of %s in %u s", static_cast<int>(process.pid),
            budget.suppressed, text, kLogIntervalMs / 1000);
    }
    budget.suppressed = 0;
}

uint64_t EventManagerDaemon::Impl::logSummariesDueAt() const {
    uint64_t due = 0;
    auto consider = [&due](const ProcessLog& process) {
        for (const LogBudget& budget : process.budgets) {
            if (!budget.suppressed) continue;
            const uint64_t end = budget.intervalStart + kLogIntervalMs;
            if (due == 0 || end < due) due = end;
        }
    };
    for (const ProcessLog& process : m_processLogs) consider(process);
    consider(m_otherProcesses);
    return due;
}

void EventManagerDaemon::Impl::flushAllSummaries(uint64_t now) {
    auto flush = [this, now](ProcessLog& process) {
        for (unsigned kind = 0; kind < kLogKinds; ++kind) {
            const LogBudget& budget = process.budgets[kind];
            if (budget.suppressed && (now == 0 || !intervalRuns(budget, now)))
                logSummary(process, kind);
        }
    };
    for (ProcessLog& process : m_processLogs) flush(process);
    flush(m_otherProcesses);
}

}  // namespace platform
