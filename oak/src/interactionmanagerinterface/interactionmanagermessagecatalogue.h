// The message catalogue of the interaction manager's interface as the creator reads it: one row
// per recognised kind, matched by payload identifier (framework messages) or by event
// identifier (plain messages), with the function that builds the kind's accessor over a
// received buffer. The rows live in interactionmanagermessagecatalogue.cpp, the one place to
// edit when a kind is added.
#pragma once

#include <new>

#include <stddef.h>

#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/messageaccessor.h"

namespace interactionmanagerinterface {
namespace detail {

typedef core::smartptr<soa::messaging::MessageAccessor> (*CreateAccessorFunction)(EVMMSG* message);

struct CatalogueRow {
    enum MatchBy { BY_PAYLOAD_ID, BY_EVENT_ID };
    MatchBy matchBy;
    DWORD id;  // the payload identifier or the event identifier
    CreateAccessorFunction create;
};

extern const CatalogueRow g_catalogue[];
extern const size_t g_catalogueSize;

// The row of that identifier and kind of match; null when the catalogue has none.
const CatalogueRow* findCatalogueRow(CatalogueRow::MatchBy matchBy, DWORD id);

// Builds a T over the buffer with its receiving constructor and shares it with a count of its
// own. Empty when the accessor or its count cannot be allocated: the buffer then stays with the
// caller. Otherwise the accessor owns it.
template <class T>
core::smartptr<soa::messaging::MessageAccessor> createAccessorOver(EVMMSG* message) {
    return soa::messaging::MessageAccessor::share(new (std::nothrow) T(message));
}

}  // namespace detail
}  // namespace interactionmanagerinterface
