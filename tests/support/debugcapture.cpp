/*
 * Registers itself as the platform's debug sink for its lifetime and stores each text with its
 * channel in arrival order, from which the queries filter or join.
 */
#include "support/debugcapture.h"

namespace testsupport {

DebugCapture::DebugCapture() { platform::setDebugSink(&DebugCapture::sink, this); }

DebugCapture::~DebugCapture() { platform::setDebugSink(nullptr, nullptr); }

// The sink is a plain function, so the object comes back through the context pointer.
void DebugCapture::sink(void* context, platform::DebugChannel channel, const unsigned short* text) {
    static_cast<DebugCapture*>(context)->records_.push_back({channel, W(text)});
}

std::vector<WText> DebugCapture::texts(platform::DebugChannel channel) const {
    std::vector<WText> result;
    for (const auto& r : records_)
        if (r.channel == channel) result.push_back(r.text);
    return result;
}

std::string DebugCapture::all() const {
    std::string result;
    for (const auto& r : records_) result += toUtf8(r.text);
    return result;
}

}  // namespace testsupport
