// The replay's steps (see plan.h).
#include "plan.h"

#include <algorithm>
#include <map>

namespace evmreplay {

std::vector<Step> makePlan(std::vector<buscapture::Message> messages, const Options& options) {
    std::vector<Step> steps;
    unsigned long long published = 0;
    size_t lastPublished = 0;  // steps up to here are kept
    std::map<uint32_t, unsigned long long> seen;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (options.count != 0 && published == options.count) break;
        Step step;
        step.number = i + 1;
        step.eventClass = buscapture::eventClassOf(messages[i]);
        step.publish =
            options.classes.empty() ||
            std::binary_search(options.classes.begin(), options.classes.end(), step.eventClass);
        if (!step.publish && !options.follow) continue;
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
