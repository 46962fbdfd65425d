// What the installer saw of its run, kept for --timeline and --trace: each of the library's
// debugger-output lines and each message of its bus observer at the tick it arrived, the loss of
// the bus and a stop signal; at the end of the run (whatever its outcome) the playback record
// and the exit status complete it, and the page and the trace are written. Ticks are the
// platform clock's (GetTickCount), the clock of the library and of the playback record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_audio.h"
#include "platform/types.h"
#include "timeline/flowmodel.h"

struct ObservedRun {
    struct Line {
        DWORD tick;
        std::string text;
    };
    struct Message {
        DWORD tick;
        timeline::BusMark mark;  // without its time
    };
    std::vector<Line> records;
    std::vector<Message> messages;
    unsigned long messagesNotKept = 0;  // past kMostMessagesKept
    bool lost = false;
    DWORD lostTick = 0;
    DWORD lostError = 0;
    std::string busPath;
    int signal = 0;
    DWORD signalTick = 0;
    size_t recordsBeforeSignal = 0;  // the records that had come when the signal came
    // Completed at the end of the run.
    std::vector<platform::SoundPlay> plays;
    std::vector<platform::RouteCall> routes;
    LCID language = 0;
    int status = 0;
    DWORD endTick = 0;
};

class TimelineRecorder {
public:
    // A bus flooded for the whole wait is drawn from this many messages at most.
    static const size_t kMostMessagesKept = 200000;

    // The files to write at the end (empty: none). False with the reason in *error when one
    // cannot be written there.
    bool setOutputs(const std::string& pagePath, const std::string& tracePath, std::string* error);
    // Whether anything is recorded: the threads that feed the recorder (the bus observer's, the
    // stop signals') may ask before and while the outputs are set.
    bool wanted() const { return m_wanted.load(std::memory_order_acquire); }

    // A debugger-output line of the library, as it arrives.
    void record(const std::string& line);
    // A message the installer's observer read (on its thread), with the tick it read it at.
    void busMessage(const uint8_t* message, DWORD length, DWORD tick);
    void busLost(DWORD lastError, const std::string& busPath);
    // The first stop signal (on the signal thread).
    void interrupted(int signal);

    // The end of the run: takes the playback record, builds the model and writes the files.
    // Returns the status to exit with: the run's own, or 73 (cannot create) when a file could
    // not be written after a run that had gone well; the reason is said on standard error.
    int finish(int status);

private:
    std::mutex m_mutex;
    std::atomic<bool> m_wanted{false};
    // Set and read on the main thread only.
    std::string m_pagePath;
    std::string m_tracePath;
    ObservedRun m_run;
};
