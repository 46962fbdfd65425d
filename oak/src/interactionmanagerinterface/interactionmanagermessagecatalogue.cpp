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

constexpr CatalogueRow g_catalogue[] = {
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

namespace {

// The rows by identifier: an open-addressed table of row numbers, built by the compiler from
// the rows above, so that a look-up costs a slot or two instead of a walk over every row.
const size_t kSlots = 64;  // a power of two, at least twice the number of rows
const signed char kNoRow = -1;
static_assert(sizeof(g_catalogue) / sizeof(g_catalogue[0]) <= kSlots / 2,
              "the catalogue's index needs more slots");

struct RowIndex {
    signed char rows[kSlots];
};

// Payload identifiers differ in their second byte, the event identifier in its first two.
constexpr size_t slotOf(DWORD id) { return (id ^ (id >> 8)) & (kSlots - 1); }

// Rows go in in catalogue order, so that of two rows with one identifier and kind of match the
// earlier one is found first, as a walk over the rows would find it.
constexpr RowIndex buildRowIndex() {
    RowIndex index{};
    for (size_t slot = 0; slot < kSlots; ++slot) index.rows[slot] = kNoRow;
    for (size_t row = 0; row < sizeof(g_catalogue) / sizeof(g_catalogue[0]); ++row) {
        size_t slot = slotOf(g_catalogue[row].id);
        while (index.rows[slot] != kNoRow) slot = (slot + 1) & (kSlots - 1);
        index.rows[slot] = static_cast<signed char>(row);
    }
    return index;
}

constexpr RowIndex kRowIndex = buildRowIndex();

}  // namespace

const CatalogueRow* findCatalogueRow(CatalogueRow::MatchBy matchBy, DWORD id) {
    // The table always has empty slots, so every probe ends.
    for (size_t slot = slotOf(id);; slot = (slot + 1) & (kSlots - 1)) {
        const signed char row = kRowIndex.rows[slot];
        if (row == kNoRow) return 0;
        const CatalogueRow& candidate = g_catalogue[row];
        if (candidate.id == id && candidate.matchBy == matchBy) return &candidate;
    }
}

#undef CATALOGUE_PAYLOAD_ROW
#undef CATALOGUE_EVENT_ROW

}  // namespace detail
}  // namespace interactionmanagerinterface
