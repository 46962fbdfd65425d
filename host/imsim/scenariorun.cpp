/*
 * Plays a scenario against the messages that arrive and judges its expectations, doing no I/O and
 * reading no clock: the caller passes in the time and carries out the actions. start comes first,
 * as it sets the time base and opens the first watches. Each arrival then goes through arrivalOf
 * into arrived, which judges the watches and may apply the current step. apply queues entries in
 * m_pending, nextDue hands them out one by one, and a step's last one leads to stepDone, which
 * opens further watches. verdict closes what is still undecided and words the result.
 */
#include "scenariorun.h"

#include <cstdint>

#include "platform/littleendian.h"

namespace imsim {

namespace {

// Marks a queued close or exit, which counts towards no application; otherwise handing it out
// could complete its step a second time.
const size_t kNoApplication = SIZE_MAX;

// An incomplete payload is neither request nor release, whatever its kind.
bool isControl(const Arrival& arrival, uint32_t control) {
    if (arrival.kind != &vrResourceControlKind() || !arrival.complete) return false;
    const auto found = arrival.fields.find("vrResourceControl");
    return found != arrival.fields.end() && found->second.number == control;
}

// Whether the arrival is what the trigger names (start never arrives).
bool isTriggeredBy(const Trigger& trigger, const Arrival& arrival) {
    switch (trigger.kind) {
    case Trigger::Kind::start: return false;
    case Trigger::Kind::request: return isControl(arrival, kRequestControl);
    case Trigger::Kind::release: return isControl(arrival, kReleaseControl);
    // Kinds are compared by address, and an unknown kind matches nothing. Unlike a request or
    // release, a message too short for its class still triggers here.
    case Trigger::Kind::message: return arrival.kind && arrival.kind == trigger.messageKind;
    }
    return false;
}

std::string wordOf(const Arrival& arrival) {
    if (isControl(arrival, kRequestControl)) return "request";
    if (isControl(arrival, kReleaseControl)) return "release";
    return arrival.kind ? arrival.kind->name : "a message of no known kind";
}

// Requests and releases carry no messageKind of their own, so their fields are looked up in the
// control kind.
const KindSpec& kindOf(const Expectation& expectation) {
    return expectation.message.kind == Trigger::Kind::message ? *expectation.message.messageKind
                                                              : vrResourceControlKind();
}

}  // namespace

Arrival arrivalOf(const uint8_t* message, size_t length) {
    Arrival arrival;
    arrival.kind = kindOfMessage(message, length);
    if (!arrival.kind) return arrival;
    const uint8_t* payload = nullptr;
    size_t size = 0;
    if (payloadOf(message, length, &payload, &size))
        arrival.complete = readPayload(*arrival.kind, payload, size, &arrival.fields);
    // The source is the four bytes at offset 16, so a shorter message, or a kind with a plain
    // event id, leaves it unset.
    if (!arrival.kind->plainEventId && length >= 20)
        arrival.source = platform::le::read32(message + 16);
    return arrival;
}

// m_applied and m_done run parallel to the steps, and m_watches to the expectations, so one index
// serves both sides.
ScenarioRun::ScenarioRun(const Scenario& scenario)
    : m_scenario(scenario),
      m_applied(scenario.steps.size(), 0),
      m_done(scenario.steps.size(), false),
      m_watches(scenario.expectations.size()) {}

void ScenarioRun::start(uint64_t nowMs) {
    m_startMs = nowMs;
    for (size_t i = 0; i < m_scenario.expectations.size(); ++i) {
        // afterStep counts steps from 1; 0 means the time runs from the start.
        if (m_scenario.expectations[i].afterStep != 0) continue;
        m_watches[i].open = true;
        m_watches[i].deadlineMs = nowMs + m_scenario.expectations[i].withinMs;
    }
    if (!m_scenario.steps.empty() && m_scenario.steps[0].on.kind == Trigger::Kind::start) {
        // Moved on before applying, because no arrival can match a start trigger and the run would
        // stay stuck on step 0.
        m_current = 1;
        apply(nowMs, 0, kLibraryAddress, 0xFFFF);
    }
}

// Late watches expire first, so a message past its deadline cannot satisfy one even if nextDue was
// not called in between. Watches are judged before the step is applied, so the message that
// completes a step cannot also meet an expectation opened by that step.
void ScenarioRun::arrived(uint64_t nowMs, const Arrival& arrival) {
    expire(nowMs);
    for (size_t i = 0; i < m_watches.size(); ++i) {
        const Expectation& expectation = m_scenario.expectations[i];
        Watch& watch = m_watches[i];
        if (!isTriggeredBy(expectation.message, arrival)) continue;
        const std::string what =
            describe(expectation, arrival) + " at " + std::to_string(since(nowMs)) + " ms";
        // The first message of the expected sort decides the watch, right or wrong; a correct one
        // after it does not mend a mismatch. After an expiry, the first latecomer is kept for the
        // report only.
        if (watch.open && !watch.decided) {
            watch.decided = true;
            watch.held = matches(expectation, arrival);
            watch.came = what;
        } else if (watch.expired && watch.later.empty()) {
            watch.later = what;
        }
    }
    if (m_current >= m_scenario.steps.size()) return;
    const Step& step = m_scenario.steps[m_current];
    if (!isTriggeredBy(step.on, arrival)) return;
    // Without a source, answers go to the library's address.
    uint32_t sender = arrival.source ? arrival.source : kLibraryAddress;
    uint16_t activity = 0xFFFF;
    const auto carried = arrival.fields.find("activity");
    if (carried != arrival.fields.end() &&
        (arrival.kind == &vrResourceControlKind() || arrival.kind == &vrResourceResultKind()))
        activity = static_cast<uint16_t>(carried->second.number);
    const size_t index = m_current;
    // With repeat = 3, the first two arrivals leave m_current in place and the third advances it.
    // An "always" step stays current, so the steps after it are not reached.
    if (!step.always && m_applied[index] + 1 == step.repeat) ++m_current;
    apply(nowMs, index, sender, activity);
}

// Queues everything one trigger sets off. Entries refer to their application by index, as
// m_applications may grow while they wait.
void ScenarioRun::apply(uint64_t nowMs, size_t index, uint32_t sender, uint16_t activity) {
    const Step& step = m_scenario.steps[index];
    ++m_applied[index];
    Application application = {index, 0, !step.always && m_applied[index] == step.repeat};
    const size_t number = m_applications.size();
    m_applications.push_back(application);
    for (const Outgoing& out : step.sends) {
        Pending pending;
        // A send's own delay replaces the step's, even when it is 0: with 50 ms on the step and 0
        // on the send, it is due at once.
        pending.dueMs = nowMs + (out.afterSet ? out.afterMs : step.afterMs);
        pending.order = m_order++;
        pending.action.kind = Action::Kind::send;
        pending.action.step = index;
        // Points into the scenario's step, so the steps must stay put while actions are in use.
        pending.action.out = &out;
        pending.action.to = out.toSet ? out.to : sender;
        pending.total = out.count;
        pending.application = number;
        m_pending.push_back(pending);
        ++m_applications[number].outstanding;
    }
    // A request step without a reply still queues notAnswering, so the caller is told of it.
    // Queued after the sends, this entry follows those due at the same time.
    if (step.reply.form != Reply::Form::none || step.on.kind == Trigger::Kind::request) {
        Pending pending;
        pending.dueMs = nowMs + step.afterMs;
        pending.order = m_order++;
        pending.action.kind =
            step.reply.form == Reply::Form::none ? Action::Kind::notAnswering : Action::Kind::reply;
        pending.action.step = index;
        pending.action.to = sender;
        pending.action.activity = activity;
        pending.total = 1;
        pending.application = number;
        m_pending.push_back(pending);
        ++m_applications[number].outstanding;
    }
    // With nothing queued, nextDue would have no last entry to finish the step on.
    if (m_applications[number].outstanding == 0 && m_applications[number].last)
        stepDone(nowMs, index);
}

// Runs once the last application has nothing outstanding. Earlier applications were queued with
// due times no later and lower order numbers, so theirs have gone out by then.
void ScenarioRun::stepDone(uint64_t nowMs, size_t index) {
    m_done[index] = true;
    for (size_t i = 0; i < m_watches.size(); ++i) {
        // afterStep = 2 matches index 1.
        if (m_scenario.expectations[i].afterStep != index + 1) continue;
        m_watches[i].open = true;
        m_watches[i].deadlineMs = nowMs + m_scenario.expectations[i].withinMs;
    }
    const Step::Then then = m_scenario.steps[index].then;
    if (then == Step::Then::nothing) return;
    Pending pending;
    pending.dueMs = nowMs;
    pending.order = m_order++;
    pending.action.kind = then == Step::Then::close ? Action::Kind::close : Action::Kind::exit;
    pending.action.step = index;
    pending.total = 1;
    pending.application = kNoApplication;
    m_pending.push_back(pending);
}

void ScenarioRun::expire(uint64_t nowMs) {
    for (size_t i = 0; i < m_watches.size(); ++i) {
        Watch& watch = m_watches[i];
        // The deadline itself is still in time: opened at 0 with 100 ms, a watch holds out at 100
        // and expires at 101.
        if (!watch.open || watch.decided || nowMs <= watch.deadlineMs) continue;
        watch.decided = true;
        watch.expired = true;
        watch.came =
            "nothing within " + std::to_string(m_scenario.expectations[i].withinMs) + " ms";
    }
}

// Hands out one action per call, so call it until it returns false. The earliest due goes first,
// and ties go by queueing order. After an exit nothing more is given.
bool ScenarioRun::nextDue(uint64_t nowMs, Action* action) {
    expire(nowMs);
    if (m_exited) return false;
    size_t chosen = m_pending.size();
    for (size_t i = 0; i < m_pending.size(); ++i) {
        const Pending& p = m_pending[i];
        if (p.dueMs > nowMs) continue;
        if (chosen == m_pending.size() || p.dueMs < m_pending[chosen].dueMs ||
            (p.dueMs == m_pending[chosen].dueMs && p.order < m_pending[chosen].order))
            chosen = i;
    }
    if (chosen == m_pending.size()) return false;
    Pending& pending = m_pending[chosen];
    *action = pending.action;
    // One entry stands for all copies of a send. With a total of 3 it stays queued after the first
    // two calls and is removed on the third.
    if (action->kind == Action::Kind::send && ++pending.action.index < pending.total) return true;
    // Copied out because the erase below invalidates the reference.
    const size_t application = pending.application;
    m_pending.erase(m_pending.begin() + static_cast<long>(chosen));
    if (action->kind == Action::Kind::exit) m_exited = true;
    if (application != kNoApplication && --m_applications[application].outstanding == 0 &&
        m_applications[application].last)
        stepDone(nowMs, m_applications[application].step);
    return true;
}

// The next time worth waking for, or UINT64_MAX if nothing waits. A watch adds 1 to its deadline
// because expire acts only once that has passed.
uint64_t ScenarioRun::nextMs() const {
    uint64_t next = UINT64_MAX;
    for (const Pending& pending : m_pending)
        if (pending.dueMs < next) next = pending.dueMs;
    for (const Watch& watch : m_watches)
        if (watch.open && !watch.decided && watch.deadlineMs + 1 < next)
            next = watch.deadlineMs + 1;
    return next;
}

bool ScenarioRun::finished() const {
    if (m_exited) return true;
    if (!m_pending.empty()) return false;
    // An "always" step is never marked done, so such a run finishes only by an exit.
    for (size_t i = 0; i < m_done.size(); ++i)
        if (!m_done[i]) return false;
    for (const Watch& watch : m_watches)
        if (!watch.decided) return false;
    return true;
}

bool ScenarioRun::matches(const Expectation& expectation, const Arrival& arrival) const {
    if (expectation.fromSet && arrival.source != expectation.from) return false;
    // A short message fails even an expectation that names no fields.
    if (!arrival.complete) return false;
    for (const auto& field : expectation.fields) {
        const auto found = arrival.fields.find(field.first);
        if (found == arrival.fields.end() || found->second != field.second) return false;
    }
    return true;
}

std::string ScenarioRun::describe(const Expectation& expectation, const Arrival& arrival) const {
    std::string text = wordOf(arrival);
    if (arrival.source) text += " from " + addressText(arrival.source);
    if (!arrival.complete) return text + ", too short for its class";
    std::string with;
    // Shows just the fields the expectation names, to set beside the text of expected. The arrival
    // must already have matched the trigger, so that both share a kind.
    for (const auto& field : expectation.fields) {
        const auto found = arrival.fields.find(field.first);
        if (found == arrival.fields.end()) continue;
        with += (with.empty() ? " with " : ", ") +
                describeValue(*fieldOf(kindOf(expectation), field.first), found->second);
    }
    return text + with;
}

std::string ScenarioRun::expected(const Expectation& expectation) const {
    std::string text = "expected " + triggerWord(expectation.message);
    if (expectation.fromSet) text += " from " + addressText(expectation.from);
    std::string with;
    for (const auto& field : expectation.fields)
        with += (with.empty() ? " with " : ", ") +
                describeValue(*fieldOf(kindOf(expectation), field.first), field.second);
    text += with + " within " + std::to_string(expectation.withinMs) + " ms of ";
    return text + (expectation.afterStep
                       ? "step " + std::to_string(expectation.afterStep) + " being done"
                       : std::string("imsim's start"));
}

// Settles every watch for good, so later arrivals change no result. Gives a line for each failure
// and then a summary, or nothing if there are no expectations.
std::vector<std::string> ScenarioRun::verdict(uint64_t nowMs) {
    expire(nowMs);
    std::vector<std::string> lines;
    size_t failed = 0;
    for (size_t i = 0; i < m_watches.size(); ++i) {
        const Expectation& expectation = m_scenario.expectations[i];
        Watch& watch = m_watches[i];
        if (!watch.decided) {
            watch.decided = true;
            watch.came =
                watch.open
                    ? "nothing before imsim ended at " + std::to_string(since(nowMs)) + " ms"
                    : "nothing: step " + std::to_string(expectation.afterStep) + " was never done";
        }
        if (watch.held) continue;
        ++failed;
        std::string line = "imsim: expectation " + std::to_string(i + 1);
        if (expectation.at.line) line += " (line " + std::to_string(expectation.at.line) + ")";
        line += " failed: " + expected(expectation) + "; came: " + watch.came;
        if (!watch.later.empty()) line += "; later: " + watch.later;
        lines.push_back(line);
    }
    if (m_watches.empty()) return lines;
    if (failed == 0)
        lines.push_back("imsim: every expectation held (" + std::to_string(m_watches.size()) + ")");
    else
        lines.push_back("imsim: " + std::to_string(failed) + " of " +
                        std::to_string(m_watches.size()) + " expectations failed");
    return lines;
}

// An undecided watch counts as not held; with no expectations the answer is true.
bool ScenarioRun::allHeld() const {
    for (const Watch& watch : m_watches)
        if (!watch.held) return false;
    return true;
}

}  // namespace imsim
