#include "capturetimeline.h"

#include "buscapture/capturetime.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagebytes.h"
#include "tovrel/busidentity.h"
#include "widetext.h"

namespace evmspy {

namespace {

using soa::messaging::readDword;

std::string address(uint32_t value) {
    return std::to_string(soa::messaging::getAddressGroupId(value)) + "." +
           std::to_string(soa::messaging::getAddressPeerId(value));
}

// The kind as the text form or the malformed reason names it: "VrResourceControl: ..." and
// "VrResourceRevokedMessageAccessor::toString" and "VRSessionStatusMessageAccessor reads ...".
std::string kindOf(const std::string& text) {
    const size_t accessor = text.find("MessageAccessor");
    const size_t colon = text.find(':');
    const size_t end = accessor < colon ? accessor : colon;
    return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

void CaptureTimeline::add(const Observation& o, long long receivedMicros) {
    timeline::BusMark mark;
    // A time out of range has no place on the axis: the message is drawn where the one before
    // it is (at the start when none is), and its text says so. The axis counts from the first
    // time in range; two times in range are less than ten thousand years apart.
    const bool placed = buscapture::timeInRange(receivedMicros);
    if (placed && !buscapture::timeInRange(m_firstMicros)) m_firstMicros = receivedMicros;
    if (placed) {
        mark.at = receivedMicros - m_firstMicros;
    } else if (!m_model.marks.empty()) {
        mark.at = m_model.marks.back().at;
    }
    mark.bytes = o.length;
    if (o.length >= 4) {
        mark.hasEventId = true;
        mark.eventId = readDword(o.bytes);
    }
    if (mark.hasEventId && soa::messaging::isFrameworkEventId(mark.eventId) &&
        o.length >= soa::messaging::MESSAGE_MIN_FRAMEWORK_SIZE) {
        mark.source = address(readDword(o.bytes + soa::messaging::MESSAGE_SOURCE_OFFSET));
        mark.destination = address(readDword(o.bytes + soa::messaging::MESSAGE_DESTINATION_OFFSET));
    }
    if (!o.recognised) {
        mark.verdict = timeline::Verdict::refused;
        mark.kind = "refused";
        mark.text = o.refusal;
    } else if (!o.malformed.empty()) {
        mark.verdict = timeline::Verdict::malformed;
        mark.kind = kindOf(o.malformed);
        mark.text = o.malformed;
    } else {
        mark.text = lineText(o.text.data(), o.text.size());
        mark.kind = kindOf(mark.text);
        const uint32_t value = o.length >= soa::messaging::MESSAGE_PAYLOAD_OFFSET + 4
                                   ? readDword(o.bytes + soa::messaging::MESSAGE_PAYLOAD_OFFSET)
                                   : 0;
        if (o.typeId == VrResourceControlMessageAccessor::TYPE_ID) {
            if (value == VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST)
                mark.exchange = timeline::Exchange::request;
            if (value == VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE)
                mark.exchange = timeline::Exchange::release;
        } else if (o.typeId == VrResourceResultMessageAccessor::TYPE_ID) {
            mark.exchange = timeline::Exchange::answer;
            mark.granted = value == VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED;
        }
    }
    if (!placed) {
        if (!mark.text.empty()) mark.text += " ";
        mark.text += buscapture::kTimeOutOfRangeText;
    }
    m_model.marks.push_back(mark);
}

timeline::FlowModel CaptureTimeline::model(const std::string& capturePath) const {
    timeline::FlowModel model = m_model;
    model.title = "evmspy: the capture " + capturePath;
    model.recordLane = model.audioLane = model.phaseLane = false;
    model.length = model.marks.empty() ? 0 : model.marks.back().at;
    for (const timeline::BusMark& mark : model.marks)
        if (mark.at > model.length) model.length = mark.at;
    timeline::addPartiesOfMarks(&model);
    // The two parties of the flow by their names.
    for (timeline::Party& party : model.parties) {
        if (party.address == address(TovrelHelper::ADDRESS_TOVREL)) party.name = "the library";
        if (party.address == address(TovrelHelper::ADDRESS_INTERACTION_MANAGER))
            party.name = "the interaction manager";
    }
    unsigned long long refused = 0, malformed = 0;
    for (const timeline::BusMark& mark : model.marks) {
        refused += mark.verdict == timeline::Verdict::refused;
        malformed += mark.verdict == timeline::Verdict::malformed;
    }
    // "(time out of range)" when no message has a time in range.
    std::string first = "- UTC";
    if (!model.marks.empty()) {
        first = formatStamp(m_firstMicros, TimeStamps::Absolute);
        if (buscapture::timeInRange(m_firstMicros)) first += " UTC";
    }
    model.figures = {
        {"capture", capturePath},
        {"messages", std::to_string(model.marks.size())},
        {"refused", std::to_string(refused)},
        {"malformed", std::to_string(malformed)},
        {"first message", first},
        {"span", timeline::preciseSecondsText(model.length)},
    };
    model.axisText = "Times in seconds from the capture's first message shown (" + first +
                     ") to its last; each message where the capture's time stamp puts it.";
    return model;
}

}  // namespace evmspy
