// The replay's steps (see plan.h).
#include "plan.h"

#include <algorithm>
#include <map>

namespace evmreplay {

namespace {

// Whether the capture's message number, offset micros after its first one, lies within --from
// and --to.
bool withinRange(const Options& options, size_t number, long long offset) {
    const CapturePoint& from = options.from;
    const CapturePoint& to = options.to;
    if (from.kind == CapturePoint::atNumber && number < from.number) return false;
    if (from.kind == CapturePoint::atTime && offset < from.micros) return false;
    if (to.kind == CapturePoint::atNumber && number > to.number) return false;
    if (to.kind == CapturePoint::atTime && offset > to.micros) return false;
    return true;
}

}  // namespace

std::vector<Step> makePlan(std::vector<buscapture::Message> messages, const Options& options) {
    std::vector<Step> steps;
    unsigned long long published = 0;
    size_t lastPublished = 0;  // steps up to here are kept
    std::map<uint32_t, unsigned long long> seen;
    const long long first = messages.empty() ? 0 : messages[0].stampMicros;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (options.count != 0 && published == options.count) break;
        if (!withinRange(options, i + 1, messages[i].stampMicros - first)) continue;
        Step step;
        step.number = i + 1;
        step.eventClass = buscapture::eventClassOf(messages[i]);
        const bool chosenClass =
            options.classes.empty() ||
            std::binary_search(options.classes.begin(), options.classes.end(), step.eventClass);
        step.publish = chosenClass && options.match.passes(messages[i]);
        // With --follow, a message of a published class that --match leaves out is neither
        // published nor waited for: it would be counted with this side's own.
        if (!step.publish && (!options.follow || chosenClass)) continue;
        if (step.publish) {
            ++published;
        } else {
            step.ordinal = ++seen[step.eventClass];
        }
        step.message.stampMicros = messages[i].stampMicros;
        step.message.originalLength = messages[i].originalLength;
        step.message.comment.swap(messages[i].comment);
        step.message.bytes.swap(messages[i].bytes);
        steps.push_back(std::move(step));
        if (steps.back().publish) lastPublished = steps.size();
    }
    steps.resize(lastPublished);
    return steps;
}

}  // namespace evmreplay
