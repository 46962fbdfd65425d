// Bus captures in pcapng: one section, one interface (the bus) with the link type below, one
// enhanced packet block per message holding the message's bytes exactly as delivered, its
// reception time in microseconds since the epoch (UTC; the interface's default resolution) and
// a comment with the message's event class ("class=104"). The bus delivers no publisher
// identity to a reader, so no process id is recorded.
//
// The writer sends every block to the file in one write as soon as it is made, so that a
// capture cut by a kill holds every message up to the last whole block. The reader stops at the
// first block that does not end within the file and says so.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace buscapture {

// LINKTYPE_USER0, the first of the sixteen link types that tcpdump.org keeps for private use
// (147 to 162); the Wireshark dissector of the tree decodes it.
const uint16_t kBusLinkType = 147;
// The largest message of the bus, and so the interface's snapshot length.
const uint32_t kSnapLength = 4096;

class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Makes a new file at path, readable and writable by its owner only. An existing path is
    // refused unless replace is given; a symbolic link in its place is always refused, and a
    // replaced file is unlinked first and made anew, so that the capture never goes into a file
    // that somebody else planted there. False with the reason in *error ("cannot make PATH: ...").
    bool create(const std::string& path, bool replace, std::string* error);
    // Writes to standard output instead (for a pipe into tshark -r -).
    void useStandardOutput();
    // The section header and the bus's interface description.
    bool writeHeader(const std::string& application, const std::string& busPath,
                     std::string* error);
    bool writeMessage(long long stampMicros, const unsigned char* bytes, size_t length,
                      const std::string& comment, std::string* error);
    // The errno of the last failed write (EPIPE when the reader of standard output went away).
    int lastErrno() const { return m_errno; }
    // The bytes written so far: the file's size.
    unsigned long long written() const { return m_written; }

private:
    bool writeBlock(const std::vector<unsigned char>& block, std::string* error);

    int m_fd = -1;
    bool m_owned = false;
    std::string m_path;
    int m_errno = 0;
    unsigned long long m_written = 0;
};

struct Message {
    long long stampMicros = 0;  // since the epoch, UTC
    std::vector<unsigned char> bytes;
    uint32_t originalLength = 0;  // as delivered; more than bytes.size() when snapped
    std::string comment;          // the packet's comment, empty when it has none
};

class Reader {
public:
    enum Result { Got, End, Cut, Bad, IoError };

    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // "-" reads standard input. False with errno set when the file cannot be opened.
    bool open(const std::string& path);
    // The next message of the bus's link type; packets of other interfaces are passed over.
    // Cut: the file ends inside a block; Bad: not pcapng, or a block that contradicts itself
    // (the reason in problem()); IoError: a read failed (errno).
    Result next(Message* message);
    const std::string& problem() const { return m_problem; }

private:
    struct Interface {
        uint16_t linkType;
        unsigned long long unitsPerSecond;
    };
    bool readExactly(unsigned char* into, size_t length, bool* cut);
    uint32_t word(const unsigned char* bytes) const;
    uint16_t half(const unsigned char* bytes) const;
    Result bad(const std::string& problem);

    FILE* m_file = nullptr;
    bool m_owned = false;
    bool m_bigEndian = false;
    bool m_inSection = false;
    std::vector<Interface> m_interfaces;
    std::string m_problem;
};

// The value of key in a comment of space-separated key=value words ("class=104"); empty when
// the comment has none.
std::string commentValue(const std::string& comment, const std::string& key);

// The event class of a bus message: its event identifier / 1000; for a message too short to
// hold its identifier, the class that its packet's comment gives (0 when it gives none).
uint32_t eventClassOf(const unsigned char* bytes, size_t length, const std::string& comment);
inline uint32_t eventClassOf(const Message& message) {
    return eventClassOf(message.bytes.data(), message.bytes.size(), message.comment);
}

}  // namespace buscapture
