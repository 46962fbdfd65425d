#include "buscapture/busclasses.h"

#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"

namespace buscapture {

std::vector<uint32_t> wholeBusClasses() {
    std::vector<uint32_t> classes;
    for (uint32_t c = soa::messaging::EVM_KQ_FRAMEWORK_BEGIN / 1000;
         c <= soa::messaging::EVM_KQ_FRAMEWORK_END / 1000; ++c) {
        classes.push_back(c);
    }
    classes.push_back(VrPopupClosedMessageAccessor::EVENT_ID / 1000);
    return classes;
}

}  // namespace buscapture
