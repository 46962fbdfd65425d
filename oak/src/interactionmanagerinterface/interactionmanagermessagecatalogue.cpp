// The rows of the interaction manager's message catalogue. A kind is added with one include and
// one row here; the creator and its callers need no change. A framework kind is matched by its
// class's PAYLOAD_ID, a plain kind by its EVENT_ID; the order of the rows has no visible effect.
#include "interactionmanagermessagecatalogue.h"

#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
// Includes of the device, phone-application and perform-interaction kinds go here.
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"
#include "interactionmanagerinterface/brevixcancelperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pairphonemessageaccessor.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"

namespace interactionmanagerinterface {
namespace detail {

#define CATALOGUE_PAYLOAD_ROW(Class) \
    { CatalogueRow::BY_PAYLOAD_ID, Class::PAYLOAD_ID, &createAccessorOver<Class> }
#define CATALOGUE_EVENT_ROW(Class) \
    { CatalogueRow::BY_EVENT_ID, Class::EVENT_ID, &createAccessorOver<Class> }

const CatalogueRow g_catalogue[] = {
    // VR resource messages.
    CATALOGUE_PAYLOAD_ROW(PTTOverrideMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(VrResourceRevokedMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(VrResourceResultMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(VrResourceControlMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(VRSessionStatusMessageAccessor),
    CATALOGUE_EVENT_ROW(VrPopupClosedMessageAccessor),
    // Rows of the device, phone-application and perform-interaction kinds go here.
    // Device and phone-application messages.
    CATALOGUE_PAYLOAD_ROW(ConnectBluetoothDeviceMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(PairPhoneMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixCancelPerformInteractionMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixPerformInteractionResultMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixAppControlMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixAppsMenuMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixNotificationMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(BrevixCommandMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(PhoneDeviceReadyMessageAccessor),
    CATALOGUE_PAYLOAD_ROW(MediaDeviceReadyMessageAccessor),
    // The perform-interaction message.
    CATALOGUE_PAYLOAD_ROW(BrevixPerformInteractionMessageAccessor),
};

const size_t g_catalogueSize = sizeof(g_catalogue) / sizeof(g_catalogue[0]);

const CatalogueRow* findCatalogueRow(CatalogueRow::MatchBy matchBy, DWORD id) {
    for (size_t row = 0; row < g_catalogueSize; ++row) {
        const CatalogueRow& candidate = g_catalogue[row];
        if (candidate.id == id && candidate.matchBy == matchBy) return &candidate;
    }
    return 0;
}

#undef CATALOGUE_PAYLOAD_ROW
#undef CATALOGUE_EVENT_ROW

}  // namespace detail
}  // namespace interactionmanagerinterface
