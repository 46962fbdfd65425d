// The perform-interaction request of the Brevix phone-application feature: a spoken interaction
// that a phone application wants the unit to run (three prompts, the grammars to listen with,
// the activity, a timeout, an initial display text and a list of help items). The payload has a
// variable layout, built by another process, so every read is bounded by the message: the
// accessor parses the payload again on each call, reports where the message runs out early, and
// never reads a byte outside it. Received only; the accessor owns the message buffer it is built
// over.
#pragma once

#include "brevixtypes/brevixperforminteractionhelpitem.h"
#include "core/container/array.h"
#include "core/string/cstringex.h"
#include "interactionmanagerinterface/platformservicesinterface.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixPerformInteractionMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006300;
    static constexpr DWORD TYPE_ID = 0x70063;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixPerformInteractionMessageAccessor(EVMMSG* message);
    ~BrevixPerformInteractionMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixPerformInteractionMA: appId: %d, iniDisplTxt:'%s',iniPrmpt:'%s',hlpPrmpt:'%s',
    // timeoutPrmpt:'%s',grammarIds:'%s',activityId:%d,timeout:%d,helpItems:%d:'%s'", cut to its
    // first 199 characters. The fields are read in a fixed order (grammar identifiers, help
    // items, timeout, activity, prompts, display text), which fixes the order of the reports of a
    // malformed message.
    core::CStringW toString() const override;

    // Payload bytes 0-3; 0 when the message is too short.
    int getAppId() const;
    // Each reports when its bytes do not end within the message, and then gives 0.
    PlatformServicesInterface::TActivity getActivityId() const;
    DWORD getTimeoutValue() const;
    // Cut at its first zero. When its size runs past the message, the report is raised and the
    // text is cut at the end of the message.
    core::CStringW getInitialDisplayText() const;
    // Destroys the list's elements (keeping its storage) and appends the help item records. Stops
    // at the first step of a record that does not fit in the message, with an error record and a
    // report; the records before it stay in the list. A name or image name whose size reaches
    // past the message is cut at its end.
    void getHelpItems(core::array<BrevixPerformInteractionHelpItem>& list) const;
    // Cut at their first zero; a prompt whose size reaches past the message is cut at its end,
    // one whose size is below 2 is empty.
    core::CStringW getInitialPrompt() const;
    core::CStringW getHelpPrompt() const;
    core::CStringW getTimeoutPrompt() const;
    // Replaces the list by the grammar identifiers (capacity and count equal to their number);
    // the list's former storage is released. Only identifiers that lie wholly inside the message
    // are taken.
    void getGrammarIds(core::array<DWORD>& list) const;
};
