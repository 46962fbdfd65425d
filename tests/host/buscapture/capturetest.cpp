// The bus capture tests' tools (see capturetest.h).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "capturetest.h"
#include "core/runtime/crt.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "support/lineio.h"
#include "support/programrun.h"

namespace capturetest {

namespace {

// Gives the capture tests their inputs and drives the programs under test: children read line by
// line through pipes, tshark runs, bus messages and pcapng captures built byte by byte. A live
// test starts the spy and waits for its ready line, then publishes what frameworkMessage built
// through a Publisher, and reads the spy's pipes to their end. captureOf makes a capture without a
// bus or a spy. The put helpers write the low byte first whatever the host's byte order, and both
// the blocks and the packets rest on them.
void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}

// The total length stands before and after the body, and its 12 bytes of overhead are the type and
// the two lengths: a 20-byte body gives 32. The body must come padded to a multiple of four, as
// nothing is padded here.
std::string block(uint32_t type, const std::string& body) {
    std::string out;
    put32(out, type);
    put32(out, static_cast<uint32_t>(body.size() + 12));
    out += body;
    put32(out, static_cast<uint32_t>(body.size() + 12));
    return out;
}

}  // namespace

Piped::~Piped() {
    // The child is told to end while the read ends are still open; the other way round, one still
    // writing would meet a pipe without a reader.
    m_child.terminate();
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
}

bool Piped::start(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    hostutil::ChildOptions options(hostutil::ChildStream::descriptor,
                                   hostutil::ChildStream::descriptor);
    options.outFd = out[1];
    options.errFd = err[1];
    const bool started = m_child.start(arguments, options);
    // The child has its own copies of the write ends. If these stayed open, the read ends would
    // not see the end of output, and restOfOut would sit out its time bound.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    return started;
}

bool Piped::outLine(std::string* line) {
    if (!evmdtest::readLine(m_out, line, kTimeoutMs)) return false;
    m_outLines.push_back(*line);
    return true;
}

bool Piped::errLine(std::string* line) { return evmdtest::readLine(m_err, line, kTimeoutMs); }

bool Piped::waitForOut(const std::string& prefix) {
    std::string line;
    while (outLine(&line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Stops on a time out as well as at the end of output, since outLine returns false for both; a
// test that needs the child's end also checks wait(). The bound applies to each line, not to the
// whole text.
std::string Piped::restOfOut() {
    std::string text;
    std::string line;
    while (outLine(&line)) text += line + "\n";
    return text;
}

std::string Piped::restOfErr() {
    std::string text;
    std::string line;
    while (errLine(&line)) text += line + "\n";
    return text;
}

bool startSpy(Piped& spy, const std::vector<std::string>& arguments, std::string* readyLine) {
    std::vector<std::string> argv = {TOVREL_EVMSPY_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!spy.start(argv)) return false;
    std::string line;
    if (!spy.errLine(&line)) return false;
    if (readyLine) *readyLine = line;
    // The 24 characters end at the "c" of "classes". Another first line, such as an error, gives
    // false but is still handed over in *readyLine.
    return line.compare(0, 24, "evmspy: watching event c") == 0;
}

std::string tsharkPath() {
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/tshark";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

std::string dissectorPath() {
    // The build tree holds it as an installation does, under share/tovrel/wireshark/; evmspy is
    // a few folders below the tree's top (host/evmspy/, or emulated/ for a cross build).
    std::string folder = TOVREL_EVMSPY_PATH;
    // Each round drops the last path component: from b/host/evmspy/evmspy it tries b/host/evmspy,
    // b/host and then b.
    for (int up = 0; up < 4; ++up) {
        folder = folder.substr(0, folder.rfind('/'));
        const std::string candidate = folder + "/share/tovrel/wireshark/tovrel-evm.lua";
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return "tovrel-evm.lua (not found in the build tree)";
}

evmdtest::ProgramRun tshark(const std::string& folder, const std::string& capture,
                            const std::vector<std::string>& arguments) {
    const std::string home = folder + "/tshark-home";
    // The result is not checked, so a second run with the same folder finds its home already there
    // and uses it again.
    mkdir(home.c_str(), 0700);
    std::vector<std::string> argv = {tsharkPath(), "-n",   "-X", "lua_script:" + dissectorPath(),
                                     "-r",         capture};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return evmdtest::runProgram(argv,
                                {"HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                 "WIRESHARK_CONFIG_DIR=" + home, "LC_ALL=C.UTF-8"},
                                kTimeoutMs);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

Publisher::Publisher(const std::string& socket) {
    // The path is set before the queue is created, so that the connection goes to the test's own
    // daemon.
    platform::setBusSocketPath(socket);
    core::crt::initialise();
    m_ready = EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"capturetest"), 4096, 500) == 1;
}

Publisher::~Publisher() {
    if (m_ready) EVMClosePubQ();
    core::crt::terminate();
    platform::resetBusConnection();
    platform::setBusSocketPath("");
}

bool Publisher::publish(const std::vector<unsigned char>& message) {
    // Just a pointer is passed, so the size has to come from the message's own length word.
    return EVMWritePubQ(reinterpret_cast<const EVMMSG*>(message.data())) == 1;
}

std::vector<unsigned char> frameworkMessage(uint32_t destination, uint32_t source,
                                            uint32_t sequence, uint32_t payloadId,
                                            const std::vector<unsigned char>& payload) {
    // Eight words, the payload and a four-byte trailer: one payload byte gives 37. The third word
    // leaves out the first three words, so it is 25 then.
    const uint32_t length = static_cast<uint32_t>(36 + payload.size());
    // The event number follows from the destination's upper half: 0x40001 gives (4 + 100) * 1000 =
    // 104000, which is in class 104.
    const uint32_t words[] = {((destination >> 16) + 100) * 1000,
                              0,
                              length - 12,
                              destination,
                              source,
                              3,
                              sequence,
                              payloadId};
    std::vector<unsigned char> message(length);
    for (size_t i = 0; i < 8; ++i) {
        for (size_t b = 0; b < 4; ++b)
            message[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
    }
    for (size_t i = 0; i < payload.size(); ++i) message[32 + i] = payload[i];
    const unsigned char magic[] = {0x0D, 0xD0, 0xFE, 0xCA};
    // The trailer follows the payload without padding, at offset 33 after a single byte, so it is
    // set byte by byte.
    for (size_t i = 0; i < 4; ++i) message[length - 4 + i] = magic[i];
    return message;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return static_cast<bool>(out);
}

std::string captureOf(const std::vector<Recorded>& messages) {
    std::string section;
    put32(section, 0x1A2B3C4D);
    put16(section, 1);
    put16(section, 0);
    // The two words together are a section length of -1, which pcapng reads as not specified.
    put32(section, 0xFFFFFFFF);
    put32(section, 0xFFFFFFFF);
    put32(section, 0);
    std::string bus;
    put16(bus, 147);
    put16(bus, 0);
    put32(bus, 0);
    put16(bus, 9);  // if_tsresol
    put16(bus, 1);
    // The value is one byte, padded to four; the explicit size keeps the zeros, at which a plain
    // literal would stop.
    bus += std::string("\x09\0\0\0", 4);
    put32(bus, 0);
    std::string out = block(0x0A0D0D0A, section) + block(1, bus);
    for (const Recorded& m : messages) {
        std::string packet;
        put32(packet, 0);
        // The stamp goes in as two halves, upper first: 4294967301 ns becomes 1 and 5.
        put32(packet, static_cast<uint32_t>(m.stampNanos >> 32));
        put32(packet, static_cast<uint32_t>(m.stampNanos));
        // Captured and original length are equal, as nothing is cut, and leave out the padding: a
        // 37-byte message makes a body of 57, padded to 60, in a block of 72.
        put32(packet, static_cast<uint32_t>(m.bytes.size()));
        put32(packet, static_cast<uint32_t>(m.bytes.size()));
        packet.append(m.bytes.begin(), m.bytes.end());
        while (packet.size() % 4) packet += '\0';
        out += block(6, packet);
    }
    return out;
}

}  // namespace capturetest
