// The wave-route service ("ConfigureWaveRoute"). On the unit it connects the wave output to a
// sink of the audio routing; on Linux the sound always reaches the chosen output, so the
// service records each call with everything it was passed and answers 0, or the status a host
// program or a test set for that call (host_audio.h).
#include <string.h>

#include <map>
#include <mutex>

#include "platform/audio.h"
#include "platform/host_audio.h"

namespace platform {

namespace {

// The most bytes of a record that are kept; the service never needs more.
const DWORD kMaxRecordBytesKept = 256;

struct RouteState {
    std::mutex lock;
    std::vector<RouteCall> calls;
    unsigned long callCount = 0;
    std::map<unsigned long, DWORD> statusByIndex;
    std::map<DWORD, DWORD> statusByOperation;
};

RouteState& state() {
    static RouteState s;
    return s;
}

}  // namespace

std::vector<RouteCall> routeCalls() {
    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

void clearRouteCalls() {
    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.calls.clear();
    s.callCount = 0;
}

void setRouteStatus(unsigned long callIndex, DWORD status) {
    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.statusByIndex[callIndex] = status;
}

void setRouteStatusForOperation(DWORD operation, DWORD status) {
    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.statusByOperation[operation] = status;
}

void clearRouteStatuses() {
    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.statusByIndex.clear();
    s.statusByOperation.clear();
}

}  // namespace platform

DWORD ConfigureWaveRoute(DWORD reserved, const GUID* service, DWORD operation, DWORD parameter4,
                         DWORD parameter5, const void* record, DWORD recordSize) {
    using namespace platform;
    RouteCall call;
    call.reserved = reserved;
    call.hasService = service != nullptr;
    call.service = service ? *service : GUID{};
    call.operation = operation;
    call.parameter4 = parameter4;
    call.parameter5 = parameter5;
    call.recordSize = recordSize;
    if (record) {
        const BYTE* bytes = static_cast<const BYTE*>(record);
        const DWORD kept = recordSize < kMaxRecordBytesKept ? recordSize : kMaxRecordBytesKept;
        call.record.assign(bytes, bytes + kept);
    }

    RouteState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const unsigned long index = ++s.callCount;
    DWORD status = 0;
    const auto byIndex = s.statusByIndex.find(index);
    if (byIndex != s.statusByIndex.end()) {
        status = byIndex->second;
    } else {
        const auto byOperation = s.statusByOperation.find(operation);
        if (byOperation != s.statusByOperation.end()) status = byOperation->second;
    }
    call.status = status;
    s.calls.push_back(call);
    return status;
}
