// The message accessor factory over a mix of all seventeen kinds of the interaction manager's
// interface, against its design's floor: the three blocks it takes from the C library's
// allocator (the private copy, the accessor, the 4-byte count of its smart pointer), the copy of
// the bytes, and the three frees; and against what a user without the framework would do with a
// received message: allocate one block, copy the same bytes into it and free it.
#include <benchmark/benchmark.h>
#include <string.h>

#include <new>
#include <vector>

#include "benchcase.h"
#include "core/util/smartptr.h"
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"
#include "interactionmanagerinterface/brevixcancelperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pairphonemessageaccessor.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "platform/littleendian.h"
#include "soa/messaging/messageaccessorfactory.h"

namespace {

// Times the accessor factory against a plain allocate, copy and free over the same received
// messages. mixOfAllKinds builds the messages byte by byte; each of the two cases keeps its own
// set and walks it in a circle, one message per operation. Both cases are registered during static
// initialisation under the names by which a report can pair them. Their loops are kept alike in
// everything but the work being compared, so a change to one loop belongs in the other too.
typedef std::vector<unsigned char> Bytes;

void appendDword(Bytes& bytes, DWORD value) {
    bytes.resize(bytes.size() + 4);
    platform::le::write32(&bytes[bytes.size() - 4], value);
}

void setSize(Bytes& bytes) {
    platform::le::write32(&bytes[8], static_cast<DWORD>(bytes.size() - 12));
}

// A framework message from the interaction manager (0x70009) to the system (0x40001) with a
// small payload and the magic word.
Bytes frameworkMessage(DWORD payloadId) {
    Bytes bytes;
    appendDword(bytes, 104000);
    appendDword(bytes, 0);
    // Only holds the place of the size, which setSize fills in at the end. Eight dwords, eight
    // payload bytes and the magic word make 44 bytes, so the size becomes 32.
    appendDword(bytes, 0);
    appendDword(bytes, 0x40001);
    appendDword(bytes, 0x70009);
    appendDword(bytes, 3);
    appendDword(bytes, 0x07090001);
    appendDword(bytes, payloadId);
    for (int i = 0; i < 8; ++i) bytes.push_back(0);
    appendDword(bytes, 0xCAFED00D);
    setSize(bytes);
    return bytes;
}

// Sixteen kinds share one event ID and differ in their payload ID alone. The seventeenth is told
// apart by its own event ID and carries just four bytes after the header: 16 bytes in all, with a
// size of 4.
std::vector<Bytes> mixOfAllKinds() {
    std::vector<Bytes> messages = {
        frameworkMessage(PTTOverrideMessageAccessor::PAYLOAD_ID),
        frameworkMessage(VrResourceRevokedMessageAccessor::PAYLOAD_ID),
        frameworkMessage(VrResourceResultMessageAccessor::PAYLOAD_ID),
        frameworkMessage(VrResourceControlMessageAccessor::PAYLOAD_ID),
        frameworkMessage(VRSessionStatusMessageAccessor::PAYLOAD_ID),
        frameworkMessage(ConnectBluetoothDeviceMessageAccessor::PAYLOAD_ID),
        frameworkMessage(PairPhoneMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixCancelPerformInteractionMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixPerformInteractionResultMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixAppControlMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixAppsMenuMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixNotificationMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixCommandMessageAccessor::PAYLOAD_ID),
        frameworkMessage(PhoneDeviceReadyMessageAccessor::PAYLOAD_ID),
        frameworkMessage(MediaDeviceReadyMessageAccessor::PAYLOAD_ID),
        frameworkMessage(BrevixPerformInteractionMessageAccessor::PAYLOAD_ID),
    };
    Bytes popup;
    appendDword(popup, VrPopupClosedMessageAccessor::EVENT_ID);
    appendDword(popup, 0);
    appendDword(popup, 0);
    for (int i = 0; i < 4; ++i) popup.push_back(9);
    setSize(popup);
    messages.push_back(popup);
    return messages;
}

// Not ready when a kind of the mix gives no accessor.
class FactoryCreateAccessor : public bench::Case {
public:
    // Creates an accessor for every message once, outside the timing, so that a kind the factory
    // does not serve makes the case report itself as not ready instead of timing a quick failure.
    // m_ready starts true and is only ever cleared here.
    FactoryCreateAccessor() : m_messages(mixOfAllKinds()) {
        m_factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
            new (std::nothrow) InteractionManagerMessageAccessorCreator()));
        for (const Bytes& message : m_messages) {
            if (!m_factory.createAccessorFor(reinterpret_cast<const EVMMSG*>(message.data())))
                m_ready = false;
        }
    }
    bool ready() const override { return m_ready; }
    void run(long n) override {
        // The position carries over between calls. A batch is 16 operations and the mix has 17
        // messages, so starting at 0 each time would never reach the last one; as it is, the first
        // call handles 0 to 15 and the second begins at 16, then wraps to 0.
        size_t i = m_next;
        for (long k = 0; k < n; ++k) {
            // The smart pointer ends with each turn of the loop, so giving up the accessor is
            // timed too, as delete[] is in the peer.
            core::smartptr<soa::messaging::MessageAccessor> accessor =
                m_factory.createAccessorFor(reinterpret_cast<const EVMMSG*>(m_messages[i].data()));
            benchmark::DoNotOptimize(accessor.get());
            if (++i == m_messages.size()) i = 0;
        }
        m_next = i;
    }

private:
    const std::vector<Bytes> m_messages;
    soa::messaging::MessageAccessorFactory m_factory;
    bool m_ready = true;
    size_t m_next = 0;
};
// Constructing this object is what registers the case; nothing else refers to it.
bench::CaseRegistration<FactoryCreateAccessor> g_factory("FactoryCreateAccessor", 16);

// The peer of FactoryCreateAccessor. It has no set-up that can fail, so it keeps the base class's
// ready().
class AllocateCopyFree : public bench::Case {
public:
    AllocateCopyFree() : m_messages(mixOfAllKinds()) {}
    void run(long n) override {
        size_t i = m_next;
        for (long k = 0; k < n; ++k) {
            const Bytes& message = m_messages[i];
            unsigned char* copy = new unsigned char[message.size()];
            memcpy(copy, message.data(), message.size());
            // Lets the pointer escape; otherwise the compiler may drop the allocation, the copy
            // and the free altogether, as nothing reads the block.
            benchmark::DoNotOptimize(copy);
            delete[] copy;
            if (++i == m_messages.size()) i = 0;
        }
        m_next = i;
    }

private:
    const std::vector<Bytes> m_messages;
    size_t m_next = 0;
};
// The same batch as the factory's case, so that the loop's bookkeeping weighs equally on both.
bench::CaseRegistration<AllocateCopyFree> g_allocateCopyFree("AllocateCopyFree", 16);

// The sizes of the accessors that the factory builds for the mix, in its order.
std::vector<size_t> accessorSizes() {
    return {
        sizeof(PTTOverrideMessageAccessor),
        sizeof(VrResourceRevokedMessageAccessor),
        sizeof(VrResourceResultMessageAccessor),
        sizeof(VrResourceControlMessageAccessor),
        sizeof(VRSessionStatusMessageAccessor),
        sizeof(ConnectBluetoothDeviceMessageAccessor),
        sizeof(PairPhoneMessageAccessor),
        sizeof(BrevixCancelPerformInteractionMessageAccessor),
        sizeof(BrevixPerformInteractionResultMessageAccessor),
        sizeof(BrevixAppControlMessageAccessor),
        sizeof(BrevixAppsMenuMessageAccessor),
        sizeof(BrevixNotificationMessageAccessor),
        sizeof(BrevixCommandMessageAccessor),
        sizeof(PhoneDeviceReadyMessageAccessor),
        sizeof(MediaDeviceReadyMessageAccessor),
        sizeof(BrevixPerformInteractionMessageAccessor),
        sizeof(VrPopupClosedMessageAccessor),
    };
}

// The factory's floor by its design: the copy's block (from LocalAlloc, as the factory takes it)
// and the copy, the accessor's block, the count's block, and the three frees.
class ThreeAllocationsCopyFree : public bench::Case {
public:
    ThreeAllocationsCopyFree() : m_messages(mixOfAllKinds()), m_sizes(accessorSizes()) {}
    void run(long n) override {
        size_t i = m_next;
        for (long k = 0; k < n; ++k) {
            const Bytes& message = m_messages[i];
            void* copy = LocalAlloc(LMEM_FIXED, message.size());
            memcpy(copy, message.data(), message.size());
            benchmark::DoNotOptimize(copy);
            void* accessor = ::operator new(m_sizes[i]);
            benchmark::DoNotOptimize(accessor);
            LONG* count = new LONG(1);
            benchmark::DoNotOptimize(count);
            delete count;
            ::operator delete(accessor);
            LocalFree(copy);
            if (++i == m_messages.size()) i = 0;
        }
        m_next = i;
    }

private:
    const std::vector<Bytes> m_messages;
    const std::vector<size_t> m_sizes;
    size_t m_next = 0;
};
bench::CaseRegistration<ThreeAllocationsCopyFree> g_threeAllocations("ThreeAllocationsCopyFree",
                                                                     16);

}  // namespace
