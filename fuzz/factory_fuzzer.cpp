// Fuzz target: one input is one received buffer, as the notification sequence hands it to the
// message accessor factory (only buffers whose header size matches their length get that far;
// larger ones than 4096 bytes too, which the factory must refuse). Every accessor that comes out
// is asked for everything it offers: validity, type, addressing block, text form and the getters
// of its kind. The buffer is a heap block of exactly the message's length, so any read past the
// end is caught.
#include <stdint.h>
#include <string.h>

#include <new>
#include <vector>

#include "core/container/array.h"
#include "fuzzsupport.h"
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
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/messageaccessorfactory.h"

using soa::messaging::MessageAccessor;

namespace {

// Turns each input that passes the header check into an accessor, frees the buffer it was made
// from, and then calls the getters that fit the accessor's type id. The factory is built once in
// LLVMFuzzerInitialize and serves every input after that. What the getters return is summed into
// this volatile variable: a volatile write has to be carried out, so the compiler cannot discard
// the sums as unused. The totals themselves mean nothing, and wrapping around is harmless in
// unsigned arithmetic.
volatile unsigned g_sink;

// Set before the first input runs and kept for the life of the process; there is no matching
// delete.
soa::messaging::MessageAccessorFactory* g_factory;

// An unchecked downcast: the caller must already know the kind, from getTypeId() or
// isAddressable(). A wrong T would be undefined behaviour in the harness itself and would look
// like a finding in the library.
template <class T>
const T& as(const MessageAccessor& accessor) {
    return static_cast<const T&>(accessor);
}

// Kept apart from the switch because this kind carries lists as well as single fields. The
// accessor fills the arrays passed to it, and every entry is then visited: with two help items and
// three grammar ids, the loops add two names, two image names, two item ids and three grammar ids.
void askPerformInteraction(const BrevixPerformInteractionMessageAccessor& m) {
    unsigned sum = static_cast<unsigned>(m.getAppId()) + m.getActivityId() + m.getTimeoutValue();
    sum += fuzzsupport::touch(m.getInitialDisplayText());
    sum += fuzzsupport::touch(m.getInitialPrompt());
    sum += fuzzsupport::touch(m.getHelpPrompt());
    sum += fuzzsupport::touch(m.getTimeoutPrompt());
    core::array<BrevixPerformInteractionHelpItem> items;
    m.getHelpItems(items);
    for (const BrevixPerformInteractionHelpItem& item : items)
        sum += fuzzsupport::touch(item.m_name) + fuzzsupport::touch(item.m_imageName) + item.m_id;
    core::array<DWORD> grammars;
    m.getGrammarIds(grammars);
    for (DWORD id : grammars) sum += id;
    g_sink = g_sink + sum;
}

void askEverything(const MessageAccessor& accessor) {
    unsigned sum = accessor.isValid() ? 1u : 0u;
    // Asked for before the switch, so that the kinds without getters of their own are still made
    // to produce their text.
    sum += fuzzsupport::touch(accessor.toString());
    // The addressing block is independent of the type id, so it is tested by its own flag, and the
    // cast is valid only under it.
    if (accessor.isAddressable()) {
        const auto& a = as<soa::messaging::AddressableMessageAccessor>(accessor);
        sum += a.getDestinationAddress() + a.getSourceAddress() + a.getMessageCookie().tag;
    }
    // The type id decides which cast is valid, so each label must name the same class as the cast
    // under it. A kind newly handed out by the factory needs a case here, or the default branch
    // stops the run.
    switch (accessor.getTypeId()) {
    case PTTOverrideMessageAccessor::TYPE_ID: {
        const auto& m = as<PTTOverrideMessageAccessor>(accessor);
        sum += m.getPttControlType() + m.getPttOverrideKeyPressType();
        break;
    }
    case VrResourceRevokedMessageAccessor::TYPE_ID:
    case VrPopupClosedMessageAccessor::TYPE_ID:
    case PairPhoneMessageAccessor::TYPE_ID:
    case BrevixCancelPerformInteractionMessageAccessor::TYPE_ID:
        break;  // no fields beyond the text form
    case VrResourceResultMessageAccessor::TYPE_ID: {
        const auto& m = as<VrResourceResultMessageAccessor>(accessor);
        sum += m.getVrResourceResult() + m.getActivity();
        break;
    }
    case VrResourceControlMessageAccessor::TYPE_ID: {
        const auto& m = as<VrResourceControlMessageAccessor>(accessor);
        sum += m.getVrResourceControl() + m.getActivity();
        break;
    }
    case VRSessionStatusMessageAccessor::TYPE_ID:
        sum += as<VRSessionStatusMessageAccessor>(accessor).getIsVrSessionActive();
        break;
    case ConnectBluetoothDeviceMessageAccessor::TYPE_ID: {
        const auto& m = as<ConnectBluetoothDeviceMessageAccessor>(accessor);
        // The casts bring differing field types to the type of the sum. A wider value would lose
        // its high bits, which does not matter, since the point is that the getter runs.
        sum += static_cast<unsigned>(m.getConnectionType()) +
               static_cast<unsigned>(m.getBluetoothAddress());
        break;
    }
    case BrevixPerformInteractionResultMessageAccessor::TYPE_ID:
        sum += static_cast<unsigned>(
            as<BrevixPerformInteractionResultMessageAccessor>(accessor).getResultType());
        break;
    case BrevixAppControlMessageAccessor::TYPE_ID: {
        const auto& m = as<BrevixAppControlMessageAccessor>(accessor);
        sum += static_cast<unsigned>(m.getAppControl()) + static_cast<unsigned>(m.getAppId()) +
               static_cast<unsigned>(m.getAppControlReason());
        break;
    }
    case BrevixAppsMenuMessageAccessor::TYPE_ID:
        sum +=
            static_cast<unsigned>(as<BrevixAppsMenuMessageAccessor>(accessor).getAppsMenuCommand());
        break;
    case BrevixNotificationMessageAccessor::TYPE_ID:
        sum += as<BrevixNotificationMessageAccessor>(accessor).getActivateNotifications();
        break;
    case BrevixCommandMessageAccessor::TYPE_ID: {
        const auto& m = as<BrevixCommandMessageAccessor>(accessor);
        sum += static_cast<unsigned>(m.getGrammarId()) + static_cast<unsigned>(m.getCommandId()) +
               m.getCommandStringSize();
        sum += fuzzsupport::touch(m.getCommandString());
        break;
    }
    case PhoneDeviceReadyMessageAccessor::TYPE_ID:
        sum += static_cast<unsigned>(as<PhoneDeviceReadyMessageAccessor>(accessor).getDeviceId());
        break;
    case MediaDeviceReadyMessageAccessor::TYPE_ID:
        sum += static_cast<unsigned>(as<MediaDeviceReadyMessageAccessor>(accessor).getDeviceId());
        break;
    case BrevixPerformInteractionMessageAccessor::TYPE_ID:
        askPerformInteraction(as<BrevixPerformInteractionMessageAccessor>(accessor));
        break;
    default: __builtin_trap();  // the factory handed out a kind outside the catalogue
    }
    g_sink = g_sink + sum;
}

}  // namespace

// libFuzzer calls this once, before any input, so the cost of loading the library and registering
// the creator is not paid again for each message.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::loadLibraryQuietly();
    g_factory = new (std::nothrow) soa::messaging::MessageAccessorFactory();
    g_factory->addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    return 0;
}

// A mutation that changes the size without changing the length field in bytes 8 to 11 gives an
// input that LLVMFuzzerTestOneInput returns from at once, so plain byte mutations would seldom
// reach the factory. The return value is the input's new size.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    return fuzzsupport::mutateMessage(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The length field ends at byte 12, so a shorter input cannot be asked for it. The check after
    // this one wants that field plus 12 to equal the size: a 20-byte input passes only with 8 in
    // it. The sum is made in 64 bits, where 0xFFFFFFFF gives 4294967307 instead of wrapping to 11.
    if (size < 12) return 0;
    // What the sequence checks before the factory sees a buffer.
    if (static_cast<uint64_t>(platform::le::read32(data + 8)) + 12 != size) return 0;
    // The input belongs to libFuzzer and cannot be freed here, so the factory gets a copy that
    // can.
    std::vector<uint8_t> buffer(data, data + size);
    core::smartptr<MessageAccessor> accessor =
        g_factory->createAccessorFor(reinterpret_cast<const EVMMSG*>(buffer.data()));
    // The caller's buffer may go at once: the accessor must hold its own copy.
    std::vector<uint8_t>().swap(buffer);
    // No accessor is an accepted outcome for any input: it is how the factory refuses a message.
    if (!accessor) return 0;
    // The header check sets no upper limit: 4097 bytes with a length field of 4085 get past it, so
    // an accessor for them means the factory failed to refuse.
    if (size > 4096 || !accessor->isValid()) __builtin_trap();
    // Runs after the buffer is gone, so a getter that still pointed into it would read freed
    // memory, which AddressSanitizer reports.
    askEverything(*accessor);
    return 0;
}
