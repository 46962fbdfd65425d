// The factory's interface: received buffer in, valid typed accessor (or nothing) out.
#pragma once

#include "core/util/globalallocation.h"
#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "soa/messaging/imessageaccessorcreator.h"
#include "soa/messaging/messageaccessor.h"

namespace soa {
namespace messaging {

class IMessageAccessorFactory {
public:
    CORE_GLOBAL_ALLOCATION()

    virtual ~IMessageAccessorFactory() {}
    // Only reads message; the result never refers to it.
    virtual core::smartptr<MessageAccessor> createAccessorFor(const EVMMSG* message) = 0;
    virtual void addCreator(core::smartptr<IMessageAccessorCreator> creator) = 0;
};

}  // namespace messaging
}  // namespace soa
