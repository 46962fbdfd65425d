// A scenario as it runs: which step waits for which message, which messages go out when, and how
// each expectation is decided. It knows nothing of the bus: imsim hands it the messages that
// arrive and the time, takes from it the actions that are due and performs them, so that the
// whole course of a scenario can be tested with made-up times.
//
// Steps are taken in order: a message applies the first step that is not yet taken when it is
// what that step waits for, and a step is taken once it has applied `repeat` times. Each
// application puts the step's sends and its reply on the timeline at their times from the
// trigger (sends first at equal times); the step is done when the last message of its last
// application is out, and then comes its `then`. An expectation opens at imsim's start (or when
// the step it names is done) and is decided by the first message of its kind that comes while
// it is open: held when the message has the expected sender and field values, failed when not,
// and failed when its time is up with none.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace imsim {

// A message that imsim received, as far as its kind and fields go.
struct Arrival {
    const KindSpec* kind = nullptr;  // nullptr: none of the kinds
    bool complete = false;           // its payload holds every field of its kind
    FieldValues fields;
    uint32_t source = 0;  // 0 for a plain message
};
// The arrival of a whole message as delivered.
Arrival arrivalOf(const uint8_t* message, size_t length);

struct Action {
    enum class Kind {
        send,          // one message of a send entry (its index-th)
        reply,         // the step's reply
        notAnswering,  // a request that the step does not answer
        close,         // drop the connection to the event manager
        exit,          // end imsim
    };
    Kind kind = Kind::send;
    size_t step = 0;                // the step's index
    const Outgoing* out = nullptr;  // send: the entry
    unsigned long index = 0;        // send: the message's number within its entry
    uint32_t to = 0;
    uint16_t activity = 0xFFFF;  // the trigger's activity, for a result reply
};

class ScenarioRun {
public:
    // The scenario must outlive the run.
    explicit ScenarioRun(const Scenario& scenario);

    void start(uint64_t nowMs);
    void arrived(uint64_t nowMs, const Arrival& arrival);
    // The next action due by now; false when none is. Decides the expectations whose time is up.
    bool nextDue(uint64_t nowMs, Action* action);
    // When the next action or the end of an expectation's time comes; UINT64_MAX for never.
    uint64_t nextMs() const;
    // Every step done and every expectation decided, or an exit.
    bool finished() const;

    // Decides what is still open as failed (imsim ends at nowMs) and gives one line per failed
    // expectation, then the tally; nothing when the scenario has no expectation.
    std::vector<std::string> verdict(uint64_t nowMs);
    bool allHeld() const;

private:
    struct Pending {
        uint64_t dueMs;
        uint64_t order;
        Action action;
        unsigned long total;  // messages of a send entry
        size_t application;   // the step application it belongs to
    };
    struct Application {
        size_t step;
        size_t outstanding;
        bool last;  // the step's last application
    };
    struct Watch {
        bool open = false;
        uint64_t deadlineMs = 0;
        bool decided = false;
        bool held = false;
        std::string came;
        bool expired = false;
        std::string later;  // the first message of its kind after its time was up
    };

    void apply(uint64_t nowMs, size_t step, uint32_t sender, uint16_t activity);
    void stepDone(uint64_t nowMs, size_t step);
    void expire(uint64_t nowMs);
    bool matches(const Expectation& expectation, const Arrival& arrival) const;
    std::string describe(const Expectation& expectation, const Arrival& arrival) const;
    std::string expected(const Expectation& expectation) const;
    uint64_t since(uint64_t nowMs) const { return nowMs - m_startMs; }

    const Scenario& m_scenario;
    uint64_t m_startMs = 0;
    size_t m_current = 0;  // the first step not yet taken
    std::vector<unsigned long> m_applied;
    std::vector<bool> m_done;
    std::vector<Pending> m_pending;
    std::vector<Application> m_applications;
    std::vector<Watch> m_watches;
    uint64_t m_order = 0;
    bool m_exited = false;
};

}  // namespace imsim
