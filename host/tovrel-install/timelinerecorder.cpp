/*
 * Gathers what several threads report about the run into one ObservedRun under a mutex, then draws
 * the page and the trace from it. setOutputs() comes first: until it has stored a path, the
 * feeding methods return at once and finish() hands its status back unchanged.
 */
#include "timelinerecorder.h"

#include "busmarktext.h"
#include "common/exitcodes.h"
#include "console.h"
#include "flowtimeline.h"
#include "options.h"
#include "platform/locale.h"
#include "platform/sync.h"
#include "timeline/outputfile.h"
#include "timeline/pagewriter.h"
#include "timeline/tracewriter.h"

const size_t TimelineRecorder::kMostMessagesKept;

bool TimelineRecorder::setOutputs(const std::string& pagePath, const std::string& tracePath,
                                  std::string* error) {
    // Both paths are tested before either is stored, so a failure leaves the recorder's settings
    // as they were.
    for (const std::string* path : {&pagePath, &tracePath})
        if (!path->empty() && !timeline::canWrite(*path, error)) return false;
    m_pagePath = pagePath;
    m_tracePath = tracePath;
    m_wanted.store(!m_pagePath.empty() || !m_tracePath.empty(), std::memory_order_release);
    return true;
}

void TimelineRecorder::record(const std::string& line) {
    if (!wanted()) return;
    // Taken before the lock, so that waiting for another thread does not shift the time.
    const DWORD tick = GetTickCount();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_run.records.push_back(ObservedRun::Line{tick, line});
}

void TimelineRecorder::busMessage(const uint8_t* message, DWORD length, DWORD tick) {
    if (!wanted()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bounds the memory a flood can take; messages past the limit are only counted.
    if (m_run.messages.size() >= kMostMessagesKept) {
        ++m_run.messagesNotKept;
        return;
    }
    m_run.messages.push_back(ObservedRun::Message{tick, busMarkOf(message, length)});
}

void TimelineRecorder::busLost(DWORD lastError, const std::string& busPath) {
    if (!wanted()) return;
    const DWORD tick = GetTickCount();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first loss stands; later reports do not move its time or error.
    if (m_run.lost) return;
    m_run.lost = true;
    m_run.lostTick = tick;
    m_run.lostError = lastError;
    m_run.busPath = busPath;
}

void TimelineRecorder::interrupted(int signal) {
    if (!wanted()) return;
    const DWORD tick = GetTickCount();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_run.signal) return;
    m_run.signal = signal;
    m_run.signalTick = tick;
    // Splits the records by count, as ticks can be equal: with 12 stored, indexes 0 to 11 came
    // before the signal.
    m_run.recordsBeforeSignal = m_run.records.size();
}

int TimelineRecorder::finish(int status) {
    if (!wanted()) return status;
    ObservedRun run;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that the model is built and the files are written without holding up the
        // feeding threads.
        run = m_run;
    }
    run.plays = platform::soundPlays();
    run.routes = platform::routeCalls();
    run.language = GetUserDefaultLCID();
    run.status = status;
    run.endTick = GetTickCount();
    const timeline::FlowModel model = flowTimelineOf(run);
    bool written = true;
    std::string error;
    if (!m_pagePath.empty() &&
        !timeline::writeOutputFile(m_pagePath, timeline::pageOf(model), &error)) {
        console::error(error);
        written = false;
    }
    if (!m_tracePath.empty() &&
        !timeline::writeOutputFile(m_tracePath, timeline::traceOf(model), &error)) {
        console::error(error);
        written = false;
    }
    // Only a successful status is replaced; a failed run keeps its own.
    return !written && status == kExitDone ? cli::kExitCantCreate : status;
}
