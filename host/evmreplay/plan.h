// What evmreplay does with a capture, in order: the messages it publishes and, with --follow,
// the messages of the other side that it waits for before the next one of its own. The capture
// is read twice, holding one message at a time: a survey first (how many messages go out, the
// classes to follow, where the last one to publish is), then the replay (once for each pass of
// --loop), which decides each message again as it comes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>

#include "buscapture/capturefile.h"
#include "options.h"

namespace evmreplay {

struct Step {
    size_t number = 0;  // its place in the capture, from 1
    uint32_t eventClass = 0;
    bool publish = false;
    // A message waited for: how many messages of its class the bus must have shown by then,
    // this one included.
    unsigned long long ordinal = 0;
};

// The messages between --from and --to of the chosen classes (all without --class) that --match
// passes, up to --count, are published; with --follow, those of the other classes are waited
// for, and without it they are left out. Decides the capture's messages one by one in its order.
class Planner {
public:
    explicit Planner(const Options& options) : m_options(options) {}
    // The step for the capture's next message; false when it is left out. The ordinal of a
    // message waited for is left 0.
    bool next(const buscapture::Message& message, Step* step);
    // --count is reached: no later message is published.
    bool complete() const { return m_options.count != 0 && m_published == m_options.count; }

private:
    // Whether the capture's next message, stamped `stamp`, lies within --from and --to.
    bool withinRange(long long stamp);

    const Options& m_options;
    size_t m_number = 0;
    unsigned long long m_published = 0;
    // The time that --from and --to count from: the first one in range in the capture.
    bool m_haveFirst = false;
    long long m_first = 0;
};

// The first reading: what the replay will do, in memory bounded by the bus's own limit on the
// classes a queue follows, however long the capture.
class Survey {
public:
    explicit Survey(const Options& options) : m_planner(options) {}
    void take(const buscapture::Message& message);
    bool complete() const { return m_planner.complete(); }

    unsigned long long toPublish() const { return m_toPublish; }
    // The number of the last message published (0: none); every message after it is left out,
    // those waited for too.
    size_t lastPublished() const { return m_lastPublished; }
    // The classes of the messages waited for before the last one published.
    const std::set<uint32_t>& followed() const { return m_followed; }
    // How many messages of a followed class one reading waits for (for --loop: a later pass
    // waits for as many more).
    unsigned long long waits(uint32_t eventClass) const;
    // More classes to follow than one read queue can subscribe to (the set is then cut short).
    bool tooManyClasses() const;

private:
    Planner m_planner;
    unsigned long long m_toPublish = 0;
    size_t m_lastPublished = 0;
    std::set<uint32_t> m_followed;
    std::map<uint32_t, unsigned long long> m_waits;  // of the followed classes
    // Messages waited for since the last message published, by class: followed only if a
    // message to publish comes after them.
    std::map<uint32_t, unsigned long long> m_pending;
    size_t m_pendingNew = 0;  // the classes of m_pending not yet followed
    bool m_pendingOverflow = false;
    bool m_tooManyClasses = false;
};

// A later reading: each message's step, with the ordinals of the messages waited for.
class Replay {
public:
    Replay(const Options& options, const Survey& survey) : m_planner(options), m_survey(survey) {}
    // The step for the capture's next message; false when it is left out.
    bool next(const buscapture::Message& message, Step* step);
    // Every message the survey planned has had its step.
    bool done() const { return m_number >= m_survey.lastPublished(); }

private:
    Planner m_planner;
    const Survey& m_survey;
    size_t m_number = 0;
    std::map<uint32_t, unsigned long long> m_seen;  // of the followed classes only
};

}  // namespace evmreplay
