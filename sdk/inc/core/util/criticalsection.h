// core::criticalsection, the framework's lock: one platform critical section, initialised with
// the object and deleted with it. lock and unlock enter and leave it one to one, with the
// platform's rules (a thread that holds it may enter it again and must leave as often).
#pragma once

#include "platform/sync.h"

namespace core {

class criticalsection {
public:
    criticalsection() { InitializeCriticalSection(&m_section); }
    ~criticalsection() { DeleteCriticalSection(&m_section); }
    criticalsection(const criticalsection&) = delete;
    criticalsection& operator=(const criticalsection&) = delete;

    void lock() { EnterCriticalSection(&m_section); }
    void unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds a criticalsection for the life of a scope.
class scopedlock {
public:
    explicit scopedlock(criticalsection& section) : m_section(section) { m_section.lock(); }
    ~scopedlock() { m_section.unlock(); }
    scopedlock(const scopedlock&) = delete;
    scopedlock& operator=(const scopedlock&) = delete;

private:
    criticalsection& m_section;
};

}  // namespace core
