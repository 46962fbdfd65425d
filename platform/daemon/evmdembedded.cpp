// The bus daemon on a thread inside a process: the same routing code as the evmd program, on a
// private socket, for tests and for the installer's embedded default.
#include <memory>
#include <thread>

#include "evmdimpl.h"

namespace platform {

class EmbeddedEventManager::Impl {
public:
    std::unique_ptr<EventManagerDaemon> daemon;
    std::thread thread;
    bool running = false;
    EventManagerDaemon::LogSink sink = nullptr;
    void* context = nullptr;
};

EmbeddedEventManager::EmbeddedEventManager() : m_impl(new Impl) {}

EmbeddedEventManager::~EmbeddedEventManager() {
    stop();
    delete m_impl;
}

void EmbeddedEventManager::setLogSink(EventManagerDaemon::LogSink sink, void* context) {
    m_impl->sink = sink;
    m_impl->context = context;
}

bool EmbeddedEventManager::start(const std::string& socketPath) {
    if (m_impl->running) return false;
    // A daemon serves one run; a restart gets a fresh one.
    m_impl->daemon.reset(new EventManagerDaemon);
    m_impl->daemon->setLogSink(m_impl->sink, m_impl->context);
    if (m_impl->daemon->open(socketPath) != EventManagerDaemon::Opened) return false;
    EventManagerDaemon* daemon = m_impl->daemon.get();
    m_impl->thread = std::thread([daemon]() { daemon->run(); });
    m_impl->running = true;
    return true;
}

void EmbeddedEventManager::stop() {
    if (!m_impl->running) return;
    m_impl->daemon->requestStop();
    m_impl->thread.join();
    m_impl->running = false;
}

bool EmbeddedEventManager::running() const { return m_impl->running; }

}  // namespace platform
