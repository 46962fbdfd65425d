// A spoken command of the Brevix phone-application feature: the grammar it was recognised
// with, the command's identifier and its text. Received only; the accessor owns the message
// buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixCommandMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006900;
    static constexpr DWORD TYPE_ID = 0x70069;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixCommandMessageAccessor(EVMMSG* message);
    ~BrevixCommandMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixCommand: grammarId: %d, commandId: %d, commandString: %s"
    core::CStringW toString() const override;

    // Payload bytes 0-3 and 4-7; each 0 when the message is too short to hold it.
    int getGrammarId() const;
    int getCommandId() const;
    // Payload bytes 8-11: the text's size in bytes, its terminating zero included.
    DWORD getCommandStringSize() const;
    // Exactly commandStringSize / 2 - 1 characters from payload byte 12 on, as they stand
    // (inner zeros kept); empty for a size below 2. A text that would reach past the payload is
    // cut at the payload's end (the magic word is never read as text).
    core::CStringW getCommandString() const;
};
