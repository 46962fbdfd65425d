// From a recorded flow to the scenario that plays its peer's side again.
#include "capturedflow.h"

#include <algorithm>

#include "buscapture/capturetime.h"
#include "platform/littleendian.h"
#include "scenariorun.h"

namespace imsim {

namespace {

using platform::le::read32;

// The unsigned subtraction checks both ends at once: 100000 to 130999 pass, while 99999 wraps
// round to a huge value and fails. The 20 bytes guarantee that the destination at offset 12 and
// the source at 16 can be read.
bool isFramework(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 20 && read32(bytes.data()) - 100000u <= 30999u;
}

bool fromLibrary(const std::vector<uint8_t>& bytes) {
    return isFramework(bytes) && read32(bytes.data() + 16) == kLibraryAddress;
}

unsigned long offsetMs(long long fromMicros, long long toMicros) {
    // A time out of range gives no spacing: the message follows at once.
    if (!buscapture::timeInRange(fromMicros) || !buscapture::timeInRange(toMicros)) return 0;
    // Rounds to the nearest millisecond: 1499 microseconds give 1 and 1500 give 2.
    const long long ms = (toMicros - fromMicros + 500) / 1000;
    // A message stamped before its reference follows at once, as a negative delay would turn huge
    // in the unsigned result.
    if (ms <= 0) return 0;
    return static_cast<unsigned long>(std::min<long long>(ms, kMaxScenarioMs));
}

// The message as a send entry: its kind and fields when imsim builds exactly these bytes (the
// cookie aside), its recorded bytes otherwise.
Outgoing sendOf(const std::vector<uint8_t>& bytes, uint32_t requester) {
    // Decodes the message, builds it again from the decoded fields and compares the bytes.
    // Whatever the fields don't carry, such as a source other than kPeerAddress, shows up as a
    // difference and leads to the recorded bytes.
    Outgoing out;
    const Arrival arrival = arrivalOf(bytes.data(), bytes.size());
    if (arrival.kind && arrival.complete) {
        const uint32_t destination = arrival.kind->plainEventId ? 0 : read32(bytes.data() + 12);
        const bool framework = !arrival.kind->plainEventId;
        std::vector<uint8_t> rebuilt =
            buildMessage(*arrival.kind, arrival.fields, destination, kPeerAddress, 0);
        // Copies the recorded cookie, bytes 20 to 27, over the rebuilt one so that it can't fail
        // the comparison. The sizes are compared first because the copy indexes both vectors
        // alike.
        if (framework && rebuilt.size() == bytes.size())
            std::copy(bytes.begin() + 20, bytes.begin() + 28, rebuilt.begin() + 20);
        if (rebuilt == bytes) {
            out.form = Outgoing::Form::kind;
            out.kind = arrival.kind;
            out.fields = arrival.fields;
            // A destination is stored only when it isn't the requester, so an ordinary send stays
            // free of a fixed address.
            if (framework && destination != requester) {
                out.toSet = true;
                out.to = destination;
            }
            return out;
        }
    }
    out.form = Outgoing::Form::bytes;
    out.bytes = bytes;
    return out;
}

// The answer to the request: a complete VR resource result from the peer to the requester.
bool isAnswer(const std::vector<uint8_t>& bytes, uint32_t requester, const Arrival& arrival) {
    // The order matters: the destination is read only once the message is known to be complete.
    // The last test turns down results that can't be rebuilt from their fields; these stay plain
    // sends.
    return arrival.kind == &vrResourceResultKind() && arrival.complete &&
           arrival.source == kPeerAddress && read32(bytes.data() + 12) == requester &&
           sendOf(bytes, requester).form == Outgoing::Form::kind;
}

}  // namespace

// Walks the flow once with a single index. Peer messages before the first complete control message
// of the library form a start step; after that, each such control message opens a step that
// collects the peer messages up to the next one. A peer message, a request, its answer and a
// release thus give three steps: start, request with a reply, and release.
Scenario scenarioFromFlow(const std::vector<CapturedMessage>& messages) {
    Scenario scenario;
    size_t i = 0;
    // The peer's messages before the first trigger, timed from the first message recorded.
    const long long firstMicros = messages.empty() ? 0 : messages[0].stampMicros;
    Step start;
    start.on.kind = Trigger::Kind::start;
    for (; i < messages.size(); ++i) {
        if (fromLibrary(messages[i].bytes)) {
            const Arrival arrival = arrivalOf(messages[i].bytes.data(), messages[i].bytes.size());
            // Leaves i on the trigger itself, where the loop below takes over. Other messages of
            // the library are dropped, as only the peer's side is played.
            if (arrival.kind == &vrResourceControlKind() && arrival.complete) break;
            continue;
        }
        // No request has named a requester yet, so the library's address stands in for it.
        Outgoing out = sendOf(messages[i].bytes, kLibraryAddress);
        out.afterSet = true;
        out.afterMs = offsetMs(firstMicros, messages[i].stampMicros);
        start.sends.push_back(out);
    }
    if (!start.sends.empty()) {
        start.reply.form = Reply::Form::none;
        scenario.steps.push_back(start);
    }

    while (i < messages.size()) {
        const CapturedMessage& trigger = messages[i];
        // Here i is always at a complete control message, because both inner loops stop only there
        // or at the end; the field lookups with at() depend on that.
        const Arrival control = arrivalOf(trigger.bytes.data(), trigger.bytes.size());
        const uint32_t requester = control.source;
        // Any control value other than kRequestControl makes a release step.
        const bool request = control.fields.at("vrResourceControl").number == kRequestControl;
        const uint16_t activity = static_cast<uint16_t>(control.fields.at("activity").number);
        Step step;
        step.on.kind = request ? Trigger::Kind::request : Trigger::Kind::release;
        step.reply.form = Reply::Form::none;
        bool answered = false;
        // Stepping past the trigger first ensures that every round of the outer loop consumes a
        // message.
        for (++i; i < messages.size(); ++i) {
            const std::vector<uint8_t>& bytes = messages[i].bytes;
            const Arrival arrival = arrivalOf(bytes.data(), bytes.size());
            if (fromLibrary(bytes)) {
                if (arrival.kind == &vrResourceControlKind() && arrival.complete) break;
                continue;
            }
            const unsigned long at = offsetMs(trigger.stampMicros, messages[i].stampMicros);
            // Only the first answer to a request becomes the reply; later results, and any result
            // after a release, are kept as sends.
            if (request && !answered && isAnswer(bytes, requester, arrival)) {
                answered = true;
                step.afterMs = at;
                // The result form holds nothing but the result number, so an answer for another
                // activity has to be kept as a whole message.
                if (arrival.fields.at("activity").number == activity) {
                    step.reply.form = Reply::Form::result;
                    step.reply.result =
                        static_cast<uint32_t>(arrival.fields.at("vrResourceResult").number);
                } else {
                    step.reply.form = Reply::Form::message;
                    step.reply.message = sendOf(bytes, requester);
                    step.reply.message.toSet = false;
                }
                continue;
            }
            Outgoing out = sendOf(bytes, requester);
            // With the reply at 40 ms, a later message also rounded to 40 moves to 41, and one at
            // 55 stays there. The inner min keeps the extra millisecond within kMaxScenarioMs.
            out.afterSet = true;
            // Sends at the reply's time go before it: one recorded after it comes a
            // millisecond later.
            out.afterMs = answered ? std::max(at, std::min(step.afterMs + 1, kMaxScenarioMs)) : at;
            step.sends.push_back(out);
        }
        // Stored even without an answer or sends, so an unanswered request stays in the scenario
        // with the reply form none.
        scenario.steps.push_back(step);
    }
    return scenario;
}

}  // namespace imsim
