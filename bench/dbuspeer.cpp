// D-Bus in bus_bench, as Debian ships it: a private dbus-daemon (its session configuration on a
// socket of its own) and libdbus on both sides. The 44 bytes go as a byte array, either in a
// signal that the peer's match rule takes and answers with a signal of its own (the bus's
// publish and subscribe, as evmd routes), or as a method call to the peer's well-known name
// and its return.
#include <dbus/dbus.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "buspeer.h"

namespace busbench {

namespace {

// Both processes build their traffic from these names. Match rules and signals use the interface,
// while only the method call is addressed to the well-known name, so a change here has to reach
// the benchmarking process and the peer together.
const char kPath[] = "/org/tovrel/Bench";
const char kInterface[] = "org.tovrel.Bench";
const char kPeerName[] = "org.tovrel.BenchPeer";

// Opens a connection that libdbus doesn't share with other callers, so each process and each
// transport has its own. A connection opened by address isn't yet known to the bus:
// dbus_bus_register sends the Hello that gives it a unique name, and the daemon expects that
// before other traffic. Returns null after printing the reason.
DBusConnection* connectTo(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (!connection || !dbus_bus_register(connection, &error)) {
        fprintf(stderr, "bus_bench: D-Bus connection to %s: %s\n", address.c_str(),
                error.message ? error.message : "failed");
        dbus_error_free(&error);
        return nullptr;
    }
    return connection;
}

bool addMatch(DBusConnection* connection, const char* member) {
    DBusError error;
    dbus_error_init(&error);
    const std::string rule =
        std::string("type='signal',interface='") + kInterface + "',member='" + member + "'";
    // Passing an error makes this call wait for the daemon's answer, so when addMatch returns true
    // the rule is already in force and later signals aren't missed.
    dbus_bus_add_match(connection, rule.c_str(), &error);
    const bool added = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return added;
}

// libdbus takes the address of the array pointer, not the pointer itself, followed by the element
// count. The bytes are copied into the message.
bool appendPayload(DBusMessage* message, const unsigned char* bytes, int length) {
    return dbus_message_append_args(message, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &bytes, length,
                                    DBUS_TYPE_INVALID);
}

// The payload of a message, or length 0.
int payloadOf(DBusMessage* message, const unsigned char** bytes) {
    // On success bytes points into the message itself, so it's valid only until the message is
    // unreferenced. A message with other arguments gives 0, which callers see as a wrong length.
    DBusError error;
    dbus_error_init(&error);
    int length = 0;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, bytes, &length,
                               DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        return 0;
    }
    return length;
}

bool sendSignal(DBusConnection* connection, const char* member, const unsigned char* bytes,
                int length) {
    DBusMessage* message = dbus_message_new_signal(kPath, kInterface, member);
    if (!message) return false;
    // Sending only queues the message, and the connection takes its own reference, so the one held
    // here can be dropped at once. Callers flush when the bytes must leave.
    const bool sent =
        appendPayload(message, bytes, length) && dbus_connection_send(connection, message, nullptr);
    dbus_message_unref(message);
    return sent;
}

struct DbusPeer {
    const std::string* address;
    // Write end of the pipe that tells the parent the peer can receive.
    int ready;
    // Write end of the pipe that gets one byte for each kBatch Flood signals.
    int ack;
};

// Body of the peer process. It answers Ping signals with Pong, Echo calls with a method return,
// and counts Flood signals without answering them one by one. It runs until the connection is
// lost; 1 means no connection, 2 that the name or a match rule was refused.
int runDbusPeer(void* context) {
    const DbusPeer peer = *static_cast<DbusPeer*>(context);
    DBusConnection* connection = connectTo(*peer.address);
    if (!connection) return 1;
    DBusError error;
    dbus_error_init(&error);
    // Without queueing, a name that already has an owner is reported at once instead of leaving
    // the peer waiting in line while calls go to someone else.
    if (dbus_bus_request_name(connection, kPeerName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
        !addMatch(connection, "Ping") || !addMatch(connection, "Flood")) {
        return 2;
    }
    // Written only after the name is owned and both rules are in force. A Ping sent earlier would
    // match no rule and be dropped by the daemon, leaving the sender without a Pong.
    writeByte(peer.ready, 'r');
    int flooded = 0;
    while (dbus_connection_read_write(connection, -1)) {
        // Empties the incoming queue before blocking again: one read can bring in several
        // messages, and those already queued wouldn't wake the next wait on the socket.
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            const unsigned char* bytes = nullptr;
            if (dbus_message_is_signal(message, kInterface, "Ping")) {
                const int length = payloadOf(message, &bytes);
                sendSignal(connection, "Pong", bytes, length);
                dbus_connection_flush(connection);
            } else if (dbus_message_is_method_call(message, kInterface, "Echo")) {
                const int length = payloadOf(message, &bytes);
                DBusMessage* reply = dbus_message_new_method_return(message);
                if (reply && appendPayload(reply, bytes, length)) {
                    dbus_connection_send(connection, reply, nullptr);
                    dbus_connection_flush(connection);
                }
                if (reply) dbus_message_unref(reply);
            } else if (dbus_message_is_signal(message, kInterface, "Flood")) {
                if (++flooded == kBatch) {
                    flooded = 0;
                    writeByte(peer.ack, 'k');
                }
            }
            // Comes after the answer is built, since bytes still points into this message.
            dbus_message_unref(message);
        }
    }
    return 0;
}

// The daemon and the peer are shared by the two ways of calling; each has its own connection
// here.
class DbusBus {
public:
    ~DbusBus() {
        // The peer goes before the daemon it's connected to.
        endChild(m_peer);
        endChild(m_daemon);
        m_acks.closeBoth();
    }
    bool start(const std::string& folder) {
        // The second transport on the shared bus finds the daemon already forked and goes straight
        // on to its own connection.
        if (m_daemon > 0) return true;
        const std::string address = "unix:path=" + folder + "/dbus.sock";
        int printed[2];
        if (!m_acks.open() || pipe(printed) != 0) return false;
        m_daemon = fork();
        if (m_daemon == 0) {
            // The daemon inherits the write end across exec and learns its number from the
            // argument: descriptor 6 gives "--print-address=6".
            const std::string addressFd = "--print-address=" + std::to_string(printed[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   ("--address=" + address).c_str(), addressFd.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit keeps the child from running the parent's exit
            // handlers or flushing its copied stdio buffers.
            _exit(127);
        }
        // With the parent's copy closed, a daemon that dies before printing gives end of file, so
        // fgets returns instead of blocking.
        close(printed[1]);
        char line[512];
        FILE* daemonOut = fdopen(printed[0], "r");
        const bool started = fgets(line, sizeof line, daemonOut) != nullptr;
        fclose(daemonOut);
        if (!started) {
            fprintf(stderr, "bus_bench: dbus-daemon did not start\n");
            return false;
        }
        m_address = line;
        // The printed address ends in a newline, which mustn't become part of the address that
        // both processes connect to.
        while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r'))
            m_address.pop_back();
        int peerReady[2];
        if (pipe(peerReady) != 0) return false;
        DbusPeer peer = {&m_address, peerReady[1], m_acks.write};
        // Forked only now, because the peer needs the daemon's address.
        m_peer = forkChild(runDbusPeer, &peer);
        close(peerReady[1]);
        close(m_acks.write);
        m_acks.write = -1;
        const bool ready = readByte(peerReady[0], 30000);
        close(peerReady[0]);
        if (!ready) fprintf(stderr, "bus_bench: the D-Bus peer did not start\n");
        return ready;
    }
    const std::string& address() const { return m_address; }
    pid_t daemon() const { return m_daemon; }
    int acks() const { return m_acks.read; }

private:
    pid_t m_daemon = -1;
    pid_t m_peer = -1;
    std::string m_address;
    AckPipe m_acks;
};

std::shared_ptr<DbusBus> sharedBus() {
    // A weak pointer lets the bus live just as long as some transport holds it. When the last one
    // goes, the daemon and peer end, and a later call builds a new bus.
    static std::weak_ptr<DbusBus> shared;
    std::shared_ptr<DbusBus> bus = shared.lock();
    if (!bus) {
        bus = std::make_shared<DbusBus>();
        shared = bus;
    }
    return bus;
}

class DbusTransport : public Transport {
public:
    explicit DbusTransport(bool methodCall) : m_methodCall(methodCall), m_bus(sharedBus()) {}
    ~DbusTransport() override {
        if (m_connection) {
            // A private connection must be closed before its last reference is dropped. m_bus is
            // released after this body, so the connection is closed while the daemon is still
            // held.
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    std::string name() const override {
        return m_methodCall ? "dbus-daemon, method call" : "dbus-daemon, signals";
    }
    bool start(const std::string& folder) override {
        if (!m_bus->start(folder)) return false;
        m_connection = connectTo(m_bus->address());
        // Only Pong needs a match rule. The daemon delivers a method return to the caller
        // directly.
        return m_connection && (m_methodCall || addMatch(m_connection, "Pong"));
    }
    bool roundTrip() override {
        if (m_methodCall) {
            DBusMessage* call = dbus_message_new_method_call(kPeerName, kPath, kInterface, "Echo");
            if (!call || !appendPayload(call, m_ping.data(), static_cast<int>(m_ping.size()))) {
                if (call) dbus_message_unref(call);
                return false;
            }
            DBusError error;
            dbus_error_init(&error);
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(m_connection, call, 10000, &error);
            dbus_message_unref(call);
            dbus_error_free(&error);
            if (!reply) return false;
            const unsigned char* bytes = nullptr;
            const bool whole = payloadOf(reply, &bytes) == static_cast<int>(kMessageLength);
            dbus_message_unref(reply);
            return whole;
        }
        if (!sendSignal(m_connection, "Ping", m_ping.data(), static_cast<int>(m_ping.size())))
            return false;
        dbus_connection_flush(m_connection);
        for (;;) {
            // Looks in the queue before waiting, as the Pong may have been read in already. Other
            // messages, such as the NameAcquired signal the daemon sends after registration, are
            // dropped on the way.
            DBusMessage* message = dbus_connection_pop_message(m_connection);
            if (!message) {
                if (!dbus_connection_read_write(m_connection, 10000)) return false;
                continue;
            }
            const bool pong = dbus_message_is_signal(message, kInterface, "Pong");
            const unsigned char* bytes = nullptr;
            const bool whole =
                pong && payloadOf(message, &bytes) == static_cast<int>(kMessageLength);
            dbus_message_unref(message);
            if (pong) return whole;
        }
    }
    bool hasOneWay() const override { return !m_methodCall; }
    // Sends exactly kBatch signals, the number at which the peer acknowledges and starts counting
    // from zero again. The time therefore includes delivery to the peer, not just queueing here.
    bool oneWayBatch() override {
        for (int i = 0; i < kBatch; ++i) {
            if (!sendSignal(m_connection, "Flood", m_flood.data(),
                            static_cast<int>(m_flood.size())))
                return false;
        }
        dbus_connection_flush(m_connection);
        return readByte(m_bus->acks(), 30000);
    }
    pid_t brokerPid() const override { return m_bus->daemon(); }

private:
    const bool m_methodCall;
    std::shared_ptr<DbusBus> m_bus;
    DBusConnection* m_connection = nullptr;
    const std::vector<unsigned char> m_ping = messageBytes(kPingEvent);
    const std::vector<unsigned char> m_flood = messageBytes(kFloodEvent);
};

}  // namespace

// Nothing is started here; the daemon and the peer come with the first start().
std::unique_ptr<Transport> dbusSignals() {
    return std::unique_ptr<Transport>(new DbusTransport(false));
}

std::unique_ptr<Transport> dbusMethodCall() {
    return std::unique_ptr<Transport>(new DbusTransport(true));
}

}  // namespace busbench
