// The verdict on a message (see decoder.h).
#include "decoder.h"

#include <new>

#include "buscapture/capturetime.h"
#include "buscapture/payloadcheck.h"
#include "core/util/smartptr.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "platform/evm.h"
#include "refusal.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagebytes.h"

namespace evmspy {

// One factory serves the decoder for its whole life, so the creator is registered once here,
// before any describe() call.
Decoder::Decoder() {
    m_factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
}

void Decoder::describe(Observation* o) {
    const EVMMSG* message = reinterpret_cast<const EVMMSG*>(o->bytes);
    core::smartptr<soa::messaging::MessageAccessor> accessor;
    // The factory reads as many bytes as the header says: only a header that agrees with what
    // was read goes to it.
    if (o->length >= sizeof(EVMMSG) &&
        static_cast<unsigned long long>(message->size) + sizeof(EVMMSG) == o->length) {
        accessor = m_factory.createAccessorFor(message);
    }
    if (!accessor) {
        const Refusal refusal = refusalOf(o->bytes, o->length);
        (refusal.malformed ? o->malformed : o->refusal) = refusal.reason;
        return;
    }
    o->recognised = true;
    o->typeId = accessor->getTypeId();
    if (soa::messaging::isFrameworkEventId(soa::messaging::readDword(o->bytes))) {
        o->malformed = buscapture::payloadShortfall(o->bytes, o->length);
        if (!o->malformed.empty()) return;
    }
    const core::CStringW text = accessor->toString();
    o->text.assign(text.getString(), text.getString() + text.getLength());
}

long long Stamper::stamp(long long now, TimeStamps kind) {
    // Nothing counts from a time out of range, nor does it count from another.
    if (!buscapture::timeInRange(now)) return buscapture::kTimeOutOfRange;
    if (!m_any) {
        m_first = m_previous = now;
        m_any = true;
    }
    long long stamp = now;
    if (kind == TimeStamps::Delta) stamp = now - m_previous;
    if (kind == TimeStamps::Zero) stamp = now - m_first;
    m_previous = now;
    return stamp;
}

}  // namespace evmspy
