// The post-update notification sequence, TovrelHelper::notifyUser: asks the interaction manager
// for the VR audio bus, reads the delivered messages until its answer arrives, plays both
// localized prompts when the bus was granted and gives the bus back. Every object is released on
// every path out, in the reverse order of its making (scopes below follow that order).
//
// The wait for the answer is bounded so that an installer never hangs: the sequence gives up
// when no answer has arrived kAnswerTimeoutMs after the request was published, or after
// kMaxFailedReadsInARow failed reads in a row (the event manager is gone). The pause follows a
// failed read only when another read comes, so 50 failed reads take 49 pauses, 4.9 s, and end
// the wait well within the 30 s. Either bound ends through the closing steps: the queues are
// closed, nothing is played and no release is sent.
#include <new>

#include "core/util/log.h"
#include "core/util/smartptr.h"
#include "core/util/wideliteral.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "platform/module.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/eventmanagerclientgen2.h"
#include "soa/messaging/messageaccessor.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "tovrel/busidentity.h"
#include "tovrel/notifyuserbounds.h"
#include "tovrel/promptlanguages.h"
#include "tovrel/tovrelhelper.h"

using soa::messaging::EventManagerClientGen2;
using soa::messaging::IMessageAccessorCreator;
using soa::messaging::MessageAccessor;
using soa::messaging::MessageAccessorFactory;
using soa::messaging::MessageMetaDataProviderBase;
using soa::messaging::MessageMetaDataProviderDestination;

namespace {

const DWORD kPublisherQueueMaxMessageSize = 4096;
const DWORD kPublisherQueueMaxMessages = 500;
const DWORD kPauseAfterFailedReadMs = 100;
const DWORD kReadBufferSize = 4096;

core::log::logger& orvolog() { return core::log::defaultLogger(); }

// Reads until the answer arrives or a bound ends the wait. Returns the answer's accessor, or an
// empty pointer when a bound ended the wait (the bound is logged here).
core::smartptr<MessageAccessor> readAnswer(EventManagerClientGen2& client,
                                           MessageAccessorFactory& factory, DWORD publishedAt) {
    // The read buffer: one delivered message, word-aligned for its header.
    DWORD readBuffer[kReadBufferSize / sizeof(DWORD)];
    EVMMSG* const message = reinterpret_cast<EVMMSG*>(readBuffer);
    DWORD bytesRead = 0;
    unsigned int failedReadsInARow = 0;
    core::smartptr<MessageAccessor> received;

    for (;;) {
        CORE_LOG_INFO(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: Reading next message..."));

        const DWORD waited = GetTickCount() - publishedAt;
        bool timedOut = waited >= TovrelHelper::kAnswerTimeoutMs;
        bool read = false;
        if (!timedOut)
            read = client.readNextMessage(message, kReadBufferSize, &bytesRead,
                                          TovrelHelper::kAnswerTimeoutMs - waited, &timedOut);
        if (timedOut) {
            CORE_LOG_ERROR(orvolog(),
                           CORE_WTEXT("TovrelHelper:: notifyUser: no answer to the VR bus request "
                                      "within %d ms, giving up!"),
                           TovrelHelper::kAnswerTimeoutMs);
            return core::smartptr<MessageAccessor>();
        }
        if (!read) {
            CORE_LOG_ERROR(
                orvolog(),
                CORE_WTEXT("TovrelHelper:: notifyUser: call to readNextMessage failed!"));
            if (++failedReadsInARow >= TovrelHelper::kMaxFailedReadsInARow) {
                CORE_LOG_ERROR(orvolog(),
                               CORE_WTEXT("TovrelHelper:: notifyUser: %d reads in a row failed, "
                                          "giving up!"),
                               failedReadsInARow);
                return core::smartptr<MessageAccessor>();
            }
            Sleep(kPauseAfterFailedReadMs);
            continue;
        }
        failedReadsInARow = 0;
        CORE_LOG_INFO(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: Read message successful"));

        const DWORD size = soa::messaging::getMessageSize(message);
        if (size != bytesRead) {
            CORE_LOG_ERROR(orvolog(),
                           CORE_WTEXT("TovrelHelper:: notifyUser: message size mis-match, "
                                      "msg->Size = %d, bytesRead = %d!"),
                           size, bytesRead);
            continue;
        }
        if (size > kReadBufferSize) {
            CORE_LOG_ERROR(orvolog(),
                           CORE_WTEXT("TovrelHelper:: notifyUser: message size too large "
                                      "(size = %d, max = %d)!"),
                           size, kReadBufferSize);
            continue;
        }

        received = factory.createAccessorFor(message);
        if (!received) {
            CORE_LOG_ERROR(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: creating message "
                                                 "accessor for evmmsg failed!"));
            received.reset();
            continue;
        }
        if (!received->isValid()) {
            CORE_LOG_ERROR(orvolog(),
                           CORE_WTEXT("TovrelHelper:: notifyUser: INVALID message accessor!"));
            received.reset();
            continue;
        }
        CORE_LOG_INFO(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: MSG"));
        if (received->getTypeId() == VrResourceResultMessageAccessor::TYPE_ID) return received;
        received.reset();
    }
}

// From the published request to the end of the release: waits for the answer, plays both prompts
// on a grant and publishes the release.
void awaitGrantPlayAndRelease(EventManagerClientGen2& client,
                              MessageMetaDataProviderDestination& destinationProvider,
                              DWORD publishedAt, const WCHAR* firstPath, const WCHAR* secondPath) {
    MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));

    core::smartptr<MessageAccessor> received = readAnswer(client, factory, publishedAt);
    if (!received) return;

    CORE_LOG_INFO(
        orvolog(),
        CORE_WTEXT("TovrelHelper:: notifyUser: recieved VrResourceResultMessageAccessor"));
    core::smartptr<VrResourceResultMessageAccessor> answer(received);

    if (answer->getVrResourceResult() != VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED) {
        CORE_LOG_ERROR(orvolog(),
                       CORE_WTEXT("TovrelHelper:: notifyUser: acquiring the VR bus failed!"));
        return;
    }
    CORE_LOG_INFO(orvolog(),
                  CORE_WTEXT("TovrelHelper:: notifyUser: VR bus acquired successfully!"));
    TovrelHelper::playWavFile(firstPath);
    TovrelHelper::playWavFile(secondPath);

    VrResourceControlMessageAccessor release(
        destinationProvider, VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE, ACTIVITY_NONE);
    if (!release.isValid()) {
        CORE_LOG_ERROR(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: INVALID "
                                             "VrResourceControlMessageAccessor message object!"));
    } else if (!client.writePublisherQueue(release.getMessage())) {
        CORE_LOG_ERROR(orvolog(),
                       CORE_WTEXT("TovrelHelper:: notifyUser: writing to Publisher queue failed!"));
    } else {
        CORE_LOG_INFO(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: VR bus release request "
                                            "send successfully"));
    }
    // The release goes first, then the answer, the received accessor and the factory.
}

// From the request's validity to the closing of the queues.
void requestAndNotify(EventManagerClientGen2& client,
                      MessageMetaDataProviderDestination& destinationProvider,
                      VrResourceControlMessageAccessor& request, const WCHAR* firstPath,
                      const WCHAR* secondPath) {
    if (!request.isValid()) {
        CORE_LOG_ERROR(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: INVALID "
                                             "VrResourceControlMessageAccessor message object!"));
        return;
    }
    if (!client.createPublisherQueue(CORE_WTEXT("Tovrel"), kPublisherQueueMaxMessageSize,
                                     kPublisherQueueMaxMessages)) {
        CORE_LOG_ERROR(orvolog(),
                       CORE_WTEXT("TovrelHelper:: notifyUser: creating publisher queue failed!"));
        // The client keeps the read queue it made before the publisher queue failed, and its
        // destructor releases nothing: close it here, or the installer's process keeps it (and
        // its connection to the event manager) for good.
        if (client.readQueueHandle() != INVALID_HANDLE_VALUE)
            CloseMsgQueue(client.readQueueHandle());
        return;
    }

    if (!client.subscribe(soa::messaging::createReceivingEventClassIdForAddressGroupId(
            soa::messaging::getAddressGroupId(TovrelHelper::ADDRESS_TOVREL)))) {
        CORE_LOG_ERROR(
            orvolog(),
            CORE_WTEXT("TovrelHelper:: notifyUser: subscribing to message queue failed!"));
    } else {
        Sleep(TovrelHelper::kPauseBeforeRequestMs);
        if (!client.writePublisherQueue(request.getMessage())) {
            CORE_LOG_ERROR(
                orvolog(),
                CORE_WTEXT("TovrelHelper:: notifyUser: writing to Publisher queue failed!"));
        } else {
            const DWORD publishedAt = GetTickCount();
            CORE_LOG_INFO(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: "
                                                "VrResourceControlMessage accessor send!"));
            awaitGrantPlayAndRelease(client, destinationProvider, publishedAt, firstPath,
                                     secondPath);
        }
    }
    client.closePublisherQueue();
}

}  // namespace

namespace TovrelHelper {

void notifyUser() {
    CORE_FUNCTION_NAME("notifyUser");
    CORE_LOG_TRACE(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: entering..."));

    WCHAR firstPath[MAX_PATH];
    WCHAR secondPath[MAX_PATH];
    const bool firstBuilt = getLocalizedPromptFileName(firstPath, TOVREL_PROMPT_INSTALLED);
    const bool secondBuilt = getLocalizedPromptFileName(secondPath, TOVREL_PROMPT_SECOND);
    if (!firstBuilt || !secondBuilt) {
        CORE_LOG_ERROR(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: invalid localized prompt "
                                             "file! Skip playing prompt"));
        // Tools on the unit match this report by the helper's source file and this line.
        CORE_ASSERT_IN_FILE_AT(false, "false", "tovrel/tovrelhelper.cpp", core_assert_function_name,
                               153);
    } else {
        EventManagerClientGen2 client;
        MessageMetaDataProviderBase sourceProvider(TovrelHelper::ADDRESS_TOVREL);
        MessageMetaDataProviderDestination destinationProvider(
            sourceProvider, TovrelHelper::ADDRESS_INTERACTION_MANAGER);
        VrResourceControlMessageAccessor request(
            destinationProvider, VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST,
            TovrelHelper::VR_REQUEST_ACTIVITY);
        requestAndNotify(client, destinationProvider, request, firstPath, secondPath);
        // Destroyed here in this order: request, destination provider, source provider, client.
    }

    CORE_LOG_TRACE(orvolog(), CORE_WTEXT("TovrelHelper:: notifyUser: leaving..."));
}

}  // namespace TovrelHelper
