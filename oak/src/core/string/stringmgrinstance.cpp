// The process-wide string manager. It lives in static storage and is built and torn down by the
// runtime start-up, first and last, so that its lifetime does not depend on the order in which
// the language runs static constructors and destructors.
#include <new>

#include "core/string/cstringex.h"

namespace core {
namespace detail {

namespace {

alignas(CStringMgr) unsigned char g_stringMgrStorage[sizeof(CStringMgr)];

}  // namespace

CStringMgr* g_pStringMgr = 0;

void constructStringMgr() {
    if (g_pStringMgr != 0) return;
    g_pStringMgr = new (static_cast<void*>(g_stringMgrStorage)) CStringMgr();
}

void destroyStringMgr() {
    CStringMgr* pStringMgr = g_pStringMgr;
    if (pStringMgr == 0) return;
    g_pStringMgr = 0;
    pStringMgr->~CStringMgr();
}

}  // namespace detail
}  // namespace core
