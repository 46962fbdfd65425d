// What evmspy says about one message: the accessor's text form through the framework's factory
// with the interaction manager's creator, the reason when the factory refuses the message, or
// why a recognised message is malformed. The same for a message from the bus and from a capture.
#pragma once

#include "soa/messaging/messageaccessorfactory.h"
#include "spyline.h"

namespace evmspy {

class Decoder {
public:
    Decoder();
    // Fills the observation's verdict from its bytes and length.
    void describe(Observation* observation);

private:
    soa::messaging::MessageAccessorFactory m_factory;
};

// The stamps of -t: absolute, since the previous message, since the first one. A message whose
// time is out of range gets buscapture::kTimeOutOfRange and is not counted from.
class Stamper {
public:
    long long stamp(long long absoluteMicros, TimeStamps kind);

private:
    bool m_any = false;
    long long m_first = 0;
    long long m_previous = 0;
};

}  // namespace evmspy
