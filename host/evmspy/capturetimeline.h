// A capture drawn on a timeline (--read with --timeline or --trace): each message as a mark on
// the bus lane, on the row of its sender, with its kind and the text form or refusal that its
// line would show, and the VR resource exchange as arrows. The axis runs from the first message
// shown to the last; a message whose time is out of range is drawn where the one before it is.
#pragma once

#include <string>

#include "buscapture/capturetime.h"
#include "spyline.h"
#include "timeline/flowmodel.h"

namespace evmspy {

class CaptureTimeline {
public:
    // One message as decoded, with its reception time in microseconds since the epoch.
    void add(const Observation& observation, long long receivedMicros);
    timeline::FlowModel model(const std::string& capturePath) const;
    unsigned long long count() const { return m_model.marks.size(); }

private:
    timeline::FlowModel m_model;
    long long m_firstMicros = buscapture::kTimeOutOfRange;  // the first time in range
};

}  // namespace evmspy
