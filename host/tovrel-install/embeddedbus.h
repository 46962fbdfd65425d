// The installer's own event manager: the bus daemon's routing code on a thread of this process,
// on the socket in the installer's private folder. The thread is made with pthread_create so
// that a thread limit is a reported failure, not an exception.
#pragma once

#include <pthread.h>

#include <string>

#include "platform/evmdaemon.h"

class EmbeddedBus {
public:
    enum class StartResult { started, cannotOpen, noThread };

    EmbeddedBus() = default;
    ~EmbeddedBus();  // stops it; the daemon removes its socket
    EmbeddedBus(const EmbeddedBus&) = delete;
    EmbeddedBus& operator=(const EmbeddedBus&) = delete;

    // Opens the socket and serves on a new thread; on failure *error says why.
    StartResult start(const std::string& socketPath, platform::EventManagerDaemon::LogSink sink,
                      std::string* error);
    void stop();

private:
    static void* serve(void* self);

    platform::EventManagerDaemon m_daemon;
    pthread_t m_thread;
    bool m_running = false;
};
