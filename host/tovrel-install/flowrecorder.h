// The installer's record of the flow's bus (--write FILE): a read queue of its own, subscribed to
// the classes that evmspy watches by default before the peer starts and the library asks, and a
// thread that writes each message as it arrives through the bus captures' recorder, so that the
// file is the one evmspy --write would make: the same pcapng, each message whole and written at
// once, no symbolic link followed, an existing file replaced only when told to (--force).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "buscapture/capturerecorder.h"
#include "platform/types.h"

class FlowRecorder {
public:
    enum class StartResult { started, cannotCreate, cannotWrite, unreachable, noThread };

    FlowRecorder() = default;
    ~FlowRecorder();  // stops it
    FlowRecorder(const FlowRecorder&) = delete;
    FlowRecorder& operator=(const FlowRecorder&) = delete;

    // Makes the file at path and subscribes on the bus at busPath; *error says why it could not
    // ("cannot make PATH: File exists (--force replaces it)", the bus's reason).
    StartResult start(const std::string& path, bool replace, const std::string& busPath,
                      std::string* error);
    // Ends the subscription, writes what the bus delivered before that and closes the file.
    // Empty when every message was written; otherwise why a write failed (the messages before
    // it are in the file).
    std::string stop();
    // The messages written.
    unsigned long long recorded() const { return m_recorded; }

private:
    void run();

    buscapture::CaptureRecorder m_recorder;
    HANDLE m_queue = nullptr;
    bool m_subscribed = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long long> m_recorded{0};
    std::mutex m_mutex;
    std::string m_failure;
};
