// Bus captures in pcapng: one section, one interface (the bus) with the link type below, one
// enhanced packet block per message holding the message's bytes exactly as delivered, its
// reception time in microseconds since the epoch (UTC; the interface's default resolution) and
// a comment with the message's event class ("class=104"). The bus delivers no publisher
// identity to a reader, so no process id is recorded.
//
// The writer sends every block to the file in one write as soon as it is made, so that a
// capture cut by a kill holds every message up to the last whole block. The reader stops at the
// first block that does not end within the file and says so. It streams: it holds one message
// and one option value (at most 64 KiB) at a time, whatever the blocks claim; a packet longer
// than the bus's largest message is passed over in the file (sought past, or read through in
// small pieces from a pipe) and counted, never held.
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
    // Makes a file without a name in folder (gone when its last descriptor is closed), readable
    // and writable: a spool that descriptor() reads back. False with the reason in *error.
    bool createUnnamed(const std::string& folder, std::string* error);
    // Writes to standard output instead (for a pipe into tshark -r -).
    void useStandardOutput();
    int descriptor() const { return m_fd; }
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
    // Since the epoch, UTC; kTimeOutOfRange (capturetime.h) for a stamp out of range. A simple
    // packet, which has none, gives 0.
    long long stampMicros = 0;
    std::vector<unsigned char> bytes;
    uint32_t originalLength = 0;  // as delivered; more than bytes.size() when snapped
    std::string comment;          // the packet's comment, empty when it has none
};

class Reader {
public:
    // NoMemory: a buffer could not be made (errno ENOMEM).
    enum Result { Got, End, Cut, Bad, IoError, NoMemory };

    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // "-" reads standard input. False with errno set when the file cannot be opened.
    bool open(const std::string& path);
    // Reads a descriptor of its own (a duplicate of fd): a file from its beginning, a pipe from
    // where it stands.
    bool openDescriptor(int fd);
    // The next message of the bus's link type; packets of other interfaces are passed over, and
    // so are packets longer than kSnapLength (counted in skipped()).
    // Cut: the file ends inside a block; Bad: not pcapng, or a block that contradicts itself
    // (the reason in problem()); IoError: a read failed (errno).
    Result next(Message* message);
    const std::string& problem() const { return m_problem; }
    // The packets of the bus passed over because they are longer than kSnapLength.
    unsigned long long skipped() const { return m_skipped; }
    // Whether the input can be read again from where it was opened (a file, not a pipe).
    bool seekable() const { return m_seekable; }
    // Back to where the input was opened, as if just opened. False with errno set when the input
    // cannot seek.
    bool rewind();

private:
    struct Interface {
        uint16_t linkType;
        uint8_t resolution;  // if_tsresol's byte
        int64_t offsetSeconds;
    };
    enum Fetch { Fetched, Ended, Failed };
    Result nextBlock(Message* message);
    bool attach(FILE* file, bool owned);
    Fetch readExactly(unsigned char* into, size_t length);
    Fetch skip(uint64_t length);
    uint32_t word(const unsigned char* bytes) const;
    uint16_t half(const unsigned char* bytes) const;
    Result bad(const std::string& problem);

    FILE* m_file = nullptr;
    bool m_owned = false;
    bool m_seekable = false;
    long long m_start = 0;  // where the input was when opened
    bool m_bigEndian = false;
    bool m_inSection = false;
    std::vector<Interface> m_interfaces;
    std::string m_problem;
    unsigned long long m_skipped = 0;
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
