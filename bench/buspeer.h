// The ways of carrying a 44-byte message from this process to another one that bus_bench sets
// side by side: each is a writer here and an echoing and counting process there, and between
// them either nothing (a direct socket pair), a broker process (a bare relay, evmd,
// dbus-daemon) or a library that connects the two itself (ZeroMQ).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace busbench {

const size_t kMessageLength = 44;
// The messages of a one-way batch; the peer says when it has them all.
const int kBatch = 10000;

// The bytes of the 44-byte message: the event manager's header (event identifier, priority,
// the size after the header) and a fill. Pings are answered, floods counted.
const uint32_t kPingEvent = 107000;
const uint32_t kFloodEvent = 107001;
const uint32_t kPongEvent = 104000;
std::vector<unsigned char> messageBytes(uint32_t eventId);
uint32_t eventOf(const unsigned char* message);

class Transport {
public:
    virtual ~Transport() {}
    // The row's name, as the table shows it.
    virtual std::string name() const = 0;
    // Starts the broker and the peer; false (with a line on standard error) when it cannot.
    virtual bool start(const std::string& folder) = 0;
    // Called before this transport's turn in a round, after another one's.
    virtual bool activate() { return true; }
    virtual bool roundTrip() = 0;
    // Whether one-way batches can be measured (a method call has no one-way form).
    virtual bool hasOneWay() const { return true; }
    // kBatch messages to the peer and its word that all of them came.
    virtual bool oneWayBatch() = 0;
    // The broker's process, or -1 when there is none.
    virtual pid_t brokerPid() const { return -1; }
};

// The peers, each in its file.
std::unique_ptr<Transport> directPair();  // rawpeers.cpp
std::unique_ptr<Transport> relay();       // rawpeers.cpp
std::unique_ptr<Transport> evmd(const char* evmdPath, const std::vector<std::string>& options,
                                const std::string& label);  // evmdpeer.cpp
std::unique_ptr<Transport> dbusSignals();                   // dbuspeer.cpp
std::unique_ptr<Transport> dbusMethodCall();                // dbuspeer.cpp
std::unique_ptr<Transport> zeroMq();                        // zmqpeer.cpp

// ---- What the peers share ---------------------------------------------------------------

// Reads one byte within the time; false at the end, on time out or on failure.
bool readByte(int fd, int timeoutMs);
void writeByte(int fd, char byte);
// Forks a child that runs body and ends with its result; -1 when the fork failed.
pid_t forkChild(int (*body)(void*), void* context);
// Ends a child (SIGTERM, then SIGKILL after a second) and reaps it.
void endChild(pid_t pid);
// The peer's acknowledgements: one byte on a pipe for each kBatch flood messages.
struct AckPipe {
    int read = -1;
    int write = -1;
    bool open();
    void closeBoth();
};

}  // namespace busbench
