/*
 * Runs an event manager daemon on a thread inside this process. start() opens the socket before it
 * creates the thread, and stop() asks the daemon to end and then joins.
 */
#include "embeddedbus.h"

#include <cstring>

EmbeddedBus::~EmbeddedBus() { stop(); }

EmbeddedBus::StartResult EmbeddedBus::start(const std::string& socketPath,
                                            platform::EventManagerDaemon::LogSink sink,
                                            std::string* error) {
    // Set before open(), whose failure message refers to the line logged there.
    m_daemon.setLogSink(sink, nullptr);
    if (m_daemon.open(socketPath) != platform::EventManagerDaemon::Opened) {
        *error = "cannot open the embedded event manager's socket " + socketPath +
                 " (its log line says why)";
        return StartResult::cannotOpen;
    }
    const int result = pthread_create(&m_thread, nullptr, &EmbeddedBus::serve, this);
    if (result != 0) {
        *error = std::string("cannot start the embedded event manager's thread: ") +
                 std::strerror(result);
        return StartResult::noThread;
    }
    m_running = true;
    return StartResult::started;
}

void* EmbeddedBus::serve(void* self) {
    static_cast<EmbeddedBus*>(self)->m_daemon.run();
    return nullptr;
}

void EmbeddedBus::stop() {
    // m_running is true only while m_thread holds a thread not yet joined, so a repeated stop(),
    // or one after a failed start, does nothing.
    if (!m_running) return;
    m_daemon.requestStop();
    pthread_join(m_thread, nullptr);
    m_running = false;
}
