// What the library's flow is doing, read from its debugger records as they come: the pause
// before its request, the wait for the answer (with the failed reads when the bus is gone),
// each prompt while it plays. It gives the text of the installer's status line and says when a
// step begins, for the plain line that reports it where there is no status line.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

class FlowProgress {
public:
    // What a stop signal cut short, for the summary.
    struct Stop {
        enum class Step { other, pause, answer, playing };
        bool came = false;
        Step step = Step::other;         // what the flow was doing when it came
        std::string prompt;              // the unit path of the prompt that played then
        std::vector<std::string> begun;  // the prompts the library began after it
        bool releaseAfter = false;       // the library logged its release as sent after it
    };

    // Takes one record line; returns the plain line for a step that begins with it, or "".
    std::string note(const std::string& record);
    // Set once a stop signal ends the flow.
    void interrupted(const std::string& signalName);
    // The status line's text now; empty while nothing is awaited.
    std::string statusText();
    // Whether the library logged its release as sent (before a stop signal or after it).
    bool releaseSent();
    Stop stop();

private:
    typedef std::chrono::steady_clock Clock;
    enum class Phase { idle, pause, answer, playing, interrupted };
    // The records that still count once the flow is being ended.
    void noteAfterStopLocked(const std::string& record);

    std::mutex m_mutex;
    Phase m_phase = Phase::idle;
    Clock::time_point m_since;
    unsigned m_failedReads = 0;
    std::string m_prompt;  // the unit path of the prompt that plays
    DWORD m_promptMs = 0;  // its length from its WAV header, 0 when unknown
    std::string m_signal;
    bool m_releaseSent = false;
    Stop m_stop;
};

// The length of a WAV file as the unit's player reads it (platform/wavreader.h), or 0 when it
// is none the player takes.
DWORD wavDurationMs(const std::string& hostPath);
// "0.30 s"
std::string formatSeconds(DWORD ms);
