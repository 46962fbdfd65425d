// The bus daemon's public face (platform/evmdaemon.h): its settings, kept within their bounds,
// and the calls that its inside (evmdimpl.h) carries out.
#include "evmdimpl.h"

namespace platform {

using namespace detail;

EventManagerDaemon::EventManagerDaemon() : m_impl(new Impl) {}
EventManagerDaemon::~EventManagerDaemon() { delete m_impl; }
// The whole struct is copied first, then the fields below are pulled into range in place; a
// queueMessages of 0 becomes 1, and the caller gets no report of the change.
void EventManagerDaemon::setLimits(const Limits& limits) {
    Limits& kept = m_impl->limits;
    kept = limits;
    auto clamp = [](unsigned value, unsigned low, unsigned high) {
        return value < low ? low : value > high ? high : value;
    };
    kept.queueMessages = clamp(kept.queueMessages, 1, kMaxQueueMessages);
    kept.queueBytes = clamp(kept.queueBytes, kEvmMaxMessage, kMaxQueueBytes);
    kept.holdMs = clamp(kept.holdMs, 1, kMaxHoldMs);
    // checkStalls cuts a reader off once its wait reaches this time, so a value of 0 would drop a
    // reader with waiting messages at the first check.
    kept.stallMs = clamp(kept.stallMs, kMinStallMs, kMaxStallMs);
    kept.maxConnections = clamp(kept.maxConnections, 1, kMaxConnections);
    kept.logBufferBytes = clamp(kept.logBufferBytes, kMinLogBufferBytes, kMaxLogBufferBytes);
}
void EventManagerDaemon::setLogSink(LogSink sink, void* context) {
    m_impl->logSink = sink;
    m_impl->logContext = context;
}
EventManagerDaemon::OpenResult EventManagerDaemon::open(const std::string& socketPath) {
    return m_impl->open(socketPath);
}
// EmbeddedEventManager runs this on its own thread; its stop calls requestStop from outside, then
// joins, so that join lasts until run returns.
bool EventManagerDaemon::run() { return m_impl->run(); }
void EventManagerDaemon::requestStop() { m_impl->requestStop(); }
const std::string& EventManagerDaemon::socketPath() const { return m_impl->path; }

}  // namespace platform
