// The interaction manager's side of the flow tests' bus: the answer put into the inbox when the
// request is published to a subscribed reader, and the record of the sequence of events.
#include "fakebus.h"

#include <algorithm>
#include <filesystem>

#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"

namespace robustnesstest {

using testsupport::Bytes;
using testsupport::word;

int openDescriptors() {
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/self/fd", error);
    if (error) return -1;
    int count = 0;
    for (const std::filesystem::directory_iterator end; !error && entry != end;
         entry.increment(error))
        ++count;
    return count - 1;  // the directory's own descriptor
}

bool FakeBus::published(EventKind kind) const {
    return std::find(m_events.begin(), m_events.end(), kind) != m_events.end();
}

void FakeBus::afterPublish(const Bytes& message) {
    if (message.size() < 40 || word(message, 28) != VrResourceControlMessageAccessor::PAYLOAD_ID) {
        m_events.push_back(OtherPublished);
        return;
    }
    const uint32_t control = testsupport::controlValue(message);
    if (control == VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST) {
        m_events.push_back(RequestPublished);
        if (m_answer != NoAnswer && subscribed(104)) {
            for (unsigned i = 0; i < m_noise; ++i)
                deliver(
                    testsupport::frameworkMessage(VRSessionStatusMessageAccessor::PAYLOAD_ID, {1}));
            // Byte by byte: the framework's building constructor would take from the heap
            // that the allocation sweeps count.
            Bytes payload;
            testsupport::putWord(
                payload, 0,
                m_answer == Grant ? VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED : 76248u);
            testsupport::putWord(payload, 4, 67);  // the request's activity, two reserved bytes
            deliver(testsupport::frameworkMessage(VrResourceResultMessageAccessor::PAYLOAD_ID,
                                                  payload));
        }
    } else if (control == VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE) {
        m_events.push_back(ReleasePublished);
    } else {
        m_events.push_back(OtherPublished);
    }
}

void FakeBus::afterDelivery(const Bytes& message) {
    if (message.size() >= 36 && word(message, 28) == VrResourceResultMessageAccessor::PAYLOAD_ID)
        m_events.push_back(AnswerDelivered);
}

}  // namespace robustnesstest
