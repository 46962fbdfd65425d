// Critical sections: a recursive host mutex kept in the section's opaque storage, so that a
// thread may enter a section it already holds, as on the unit.
#include <pthread.h>
#include <new>

#include "platform/sync.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "the host mutex must fit in the critical section's storage");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION),
              "the critical section's storage must be aligned for the host mutex");

namespace {

pthread_mutex_t* mutexOf(LPCRITICAL_SECTION section) {
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    if (section == 0) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t* mutex = new (section->opaque) pthread_mutex_t;
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (section == 0) return;
    pthread_mutex_lock(mutexOf(section));
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (section == 0) return;
    pthread_mutex_unlock(mutexOf(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (section == 0) return;
    pthread_mutex_destroy(mutexOf(section));
}
