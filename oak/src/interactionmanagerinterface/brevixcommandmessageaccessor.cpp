// BrevixCommandMessageAccessor: its payload fields, the command text and its text form.
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

using interactionmanagerinterface::detail::dwordOrZero;

namespace {

// Decodes a command message: 32-bit words for the grammar id, the command id and the text's size
// at payload offsets 0, 4 and 8, then the text itself at 12. getCommandString cuts the claimed
// size down to what the message has room for before it copies, and toString prints that text after
// the two ids.
const DWORD COMMAND_STRING_OFFSET = 12;

}  // namespace

BrevixCommandMessageAccessor::BrevixCommandMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixCommandMessageAccessor::~BrevixCommandMessageAccessor() {}

DWORD BrevixCommandMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixCommandMessageAccessor::toString() const {
    const core::CStringW commandString = getCommandString();
    core::CStringW text;
    text.format(CORE_WTEXT("BrevixCommand: grammarId: %d, commandId: %d, commandString: %s"),
                getGrammarId(), getCommandId(), commandString.getString());
    return text;
}

int BrevixCommandMessageAccessor::getGrammarId() const {
    return static_cast<int>(dwordOrZero(payloadField(0, 4)));
}

int BrevixCommandMessageAccessor::getCommandId() const {
    return static_cast<int>(dwordOrZero(payloadField(4, 4)));
}

DWORD BrevixCommandMessageAccessor::getCommandStringSize() const {
    return dwordOrZero(payloadField(8, 4));
}

core::CStringW BrevixCommandMessageAccessor::getCommandString() const {
    size_t characters = interactionmanagerinterface::detail::textCharacters(getCommandStringSize());
    // The characters that the payload holds after the size word, whole ones only.
    size_t available = 0;
    if (m_message != 0) {
        // Widened to 64 bits before the 12 is added, so that a size near 2^32 cannot wrap round to
        // a small total.
        const unsigned long long messageSize =
            static_cast<unsigned long long>(m_message->size) + 12;
        const unsigned long long textStart =
            soa::messaging::MESSAGE_PAYLOAD_OFFSET + COMMAND_STRING_OFFSET;
        // The magic word at the end is not text and is left out. The comparison comes first
        // because the unsigned subtraction would otherwise wrap to a huge end.
        const unsigned long long textEnd = messageSize >= soa::messaging::MESSAGE_MAGIC_SIZE
                                               ? messageSize - soa::messaging::MESSAGE_MAGIC_SIZE
                                               : 0;
        // The division drops an odd last byte: 7 bytes left give 3 characters.
        if (textEnd > textStart) available = static_cast<size_t>((textEnd - textStart) / 2);
    }
    // The size word is only a claim by the sender. If it asks for 10 characters and 3 are
    // available, 3 are copied.
    if (characters > available) characters = available;
    if (characters == 0) return core::CStringW();
    return interactionmanagerinterface::detail::copyText(
        payloadField(COMMAND_STRING_OFFSET, static_cast<DWORD>(characters * 2)), characters);
}
