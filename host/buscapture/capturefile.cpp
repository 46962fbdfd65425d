// pcapng blocks of the bus captures (see capturefile.h): the writer's blocks in little-endian
// order, the reader's of either order.
#include "buscapture/capturefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/littleendian.h"

namespace buscapture {

namespace {

const uint32_t kSectionHeader = 0x0A0D0D0Au;
const uint32_t kInterfaceDescription = 1;
const uint32_t kSimplePacket = 3;
const uint32_t kEnhancedPacket = 6;
const uint32_t kByteOrderMagic = 0x1A2B3C4Du;
// No block of a bus capture comes near this; a larger length is taken for a broken file.
const uint32_t kMaxBlockLength = 16u * 1024 * 1024;

const uint16_t kOptEnd = 0;
const uint16_t kOptComment = 1;
const uint16_t kShbUserApplication = 4;
const uint16_t kIfName = 2;
const uint16_t kIfDescription = 3;
const uint16_t kIfTsResolution = 9;

void put32(std::vector<unsigned char>& out, uint32_t value) {
    out.resize(out.size() + 4);
    platform::le::write32(out.data() + out.size() - 4, value);
}

void put16(std::vector<unsigned char>& out, uint16_t value) {
    out.resize(out.size() + 2);
    platform::le::write16(out.data() + out.size() - 2, value);
}

void pad(std::vector<unsigned char>& out) {
    while (out.size() % 4) out.push_back(0);
}

void putOption(std::vector<unsigned char>& out, uint16_t code, const std::string& value) {
    if (value.empty() || value.size() > 0xFFFF) return;
    put16(out, code);
    put16(out, static_cast<uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    pad(out);
}

// Type, total length, body (already padded), total length again.
std::vector<unsigned char> block(uint32_t type, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> out;
    const uint32_t length = static_cast<uint32_t>(body.size() + 12);
    put32(out, type);
    put32(out, length);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, length);
    return out;
}

std::string reason(int error) { return strerror(error); }

}  // namespace

Writer::~Writer() {
    if (m_owned && m_fd >= 0) close(m_fd);
}

bool Writer::create(const std::string& path, bool replace, std::string* error) {
    m_path = path;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat state;
        if (lstat(path.c_str(), &state) != 0) {
            *error = "cannot make " + path + ": " + reason(errno);
            return false;
        }
        if (S_ISLNK(state.st_mode)) {
            *error = "cannot make " + path + ": it is a symbolic link (refused)";
            return false;
        }
        if (!replace) {
            *error = "cannot make " + path + ": " + reason(EEXIST) + " (--force replaces it)";
            return false;
        }
        if (!S_ISREG(state.st_mode)) {
            *error = "cannot make " + path + ": it is not a regular file (refused)";
            return false;
        }
        // A new file in its place: the old one may be linked from elsewhere.
        if (unlink(path.c_str()) != 0) {
            *error = "cannot replace " + path + ": " + reason(errno);
            return false;
        }
        fd = open(path.c_str(), flags, 0600);
    }
    if (fd < 0) {
        *error = "cannot make " + path + ": " + reason(errno);
        return false;
    }
    m_fd = fd;
    m_owned = true;
    return true;
}

void Writer::useStandardOutput() {
    m_fd = STDOUT_FILENO;
    m_owned = false;
    m_path = "standard output";
}

bool Writer::writeBlock(const std::vector<unsigned char>& data, std::string* error) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = write(m_fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            m_errno = wrote < 0 ? errno : EIO;
            *error = "cannot write to " + m_path + ": " + reason(m_errno);
            return false;
        }
        done += static_cast<size_t>(wrote);
        m_written += static_cast<unsigned long long>(wrote);
    }
    return true;
}

bool Writer::writeHeader(const std::string& application, const std::string& busPath,
                         std::string* error) {
    std::vector<unsigned char> section;
    put32(section, kByteOrderMagic);
    put16(section, 1);  // version 1.0
    put16(section, 0);
    put32(section, 0xFFFFFFFFu);  // section length: not given
    put32(section, 0xFFFFFFFFu);
    putOption(section, kShbUserApplication, application);
    put32(section, kOptEnd);  // code and length 0

    std::vector<unsigned char> bus;
    put16(bus, kBusLinkType);
    put16(bus, 0);
    put32(bus, kSnapLength);
    putOption(bus, kIfName, busPath);
    putOption(bus, kIfDescription, "tovrel event manager bus");
    put32(bus, kOptEnd);

    std::vector<unsigned char> both = block(kSectionHeader, section);
    const std::vector<unsigned char> second = block(kInterfaceDescription, bus);
    both.insert(both.end(), second.begin(), second.end());
    return writeBlock(both, error);
}

bool Writer::writeMessage(long long stampMicros, const unsigned char* bytes, size_t length,
                          const std::string& comment, std::string* error) {
    std::vector<unsigned char> body;
    const unsigned long long stamp = static_cast<unsigned long long>(stampMicros);
    put32(body, 0);  // the bus, the section's only interface
    put32(body, static_cast<uint32_t>(stamp >> 32));
    put32(body, static_cast<uint32_t>(stamp));
    put32(body, static_cast<uint32_t>(length));
    put32(body, static_cast<uint32_t>(length));
    body.insert(body.end(), bytes, bytes + length);
    pad(body);
    putOption(body, kOptComment, comment);
    put32(body, kOptEnd);
    return writeBlock(block(kEnhancedPacket, body), error);
}

Reader::~Reader() {
    if (m_owned && m_file) fclose(m_file);
}

bool Reader::open(const std::string& path) {
    if (path == "-") {
        m_file = stdin;
        m_owned = false;
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat state;
    if (fstat(fd, &state) == 0 && S_ISDIR(state.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    m_file = fdopen(fd, "rb");
    if (!m_file) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    m_owned = true;
    return true;
}

bool Reader::readExactly(unsigned char* into, size_t length, bool* cut) {
    const size_t got = fread(into, 1, length, m_file);
    if (got == length) return true;
    *cut = !ferror(m_file);
    return false;
}

// A section written on a big-endian machine holds its words the other way round.
uint32_t Reader::word(const unsigned char* b) const {
    const uint32_t value = platform::le::read32(b);
    return m_bigEndian ? __builtin_bswap32(value) : value;
}

uint16_t Reader::half(const unsigned char* b) const {
    const uint16_t value = platform::le::read16(b);
    return m_bigEndian ? __builtin_bswap16(value) : value;
}

Reader::Result Reader::bad(const std::string& problem) {
    m_problem = problem;
    return Bad;
}

Reader::Result Reader::next(Message* message) {
    for (;;) {
        unsigned char head[8];
        bool cut = false;
        const size_t got = fread(head, 1, sizeof head, m_file);
        if (got == 0 && !ferror(m_file)) {
            if (!m_inSection) return bad("empty, not a pcapng capture");
            return End;
        }
        if (got != sizeof head) {
            if (ferror(m_file)) return IoError;
            if (!m_inSection) return bad("not a pcapng capture");
            return Cut;
        }
        const bool section =
            head[0] == 0x0A && head[1] == 0x0D && head[2] == 0x0D && head[3] == 0x0A;
        std::vector<unsigned char> body;
        if (section) {
            unsigned char magic[4];
            if (!readExactly(magic, 4, &cut))
                return cut ? (m_inSection ? Cut : bad("not a pcapng capture")) : IoError;
            if (magic[0] == 0x4D && magic[1] == 0x3C && magic[2] == 0x2B && magic[3] == 0x1A) {
                m_bigEndian = false;
            } else if (magic[0] == 0x1A && magic[1] == 0x2B && magic[2] == 0x3C &&
                       magic[3] == 0x4D) {
                m_bigEndian = true;
            } else {
                return bad("not a pcapng capture (no byte-order magic)");
            }
            m_inSection = true;
            m_interfaces.clear();
            body.assign(magic, magic + 4);
        } else if (!m_inSection) {
            return bad("not a pcapng capture (no section header)");
        }
        const uint32_t type = word(head);
        const uint32_t length = word(head + 4);
        if (length < 12 || length % 4 != 0 || length > kMaxBlockLength) {
            return bad("a block of " + std::to_string(length) + " bytes (not a pcapng length)");
        }
        const size_t already = body.size();
        if (length - 8 < already + 4) return bad("a section header shorter than its fields");
        body.resize(length - 8);
        if (!readExactly(body.data() + already, body.size() - already, &cut)) {
            return cut ? Cut : IoError;
        }
        if (word(body.data() + body.size() - 4) != length) {
            return bad("a block whose two lengths disagree");
        }
        body.resize(body.size() - 4);  // the block's contents, without the trailing length

        if (type == kInterfaceDescription) {
            if (body.size() < 8) return bad("an interface description shorter than its fields");
            Interface bus = {half(body.data()), 1000000ull};
            for (size_t at = 8; at + 4 <= body.size();) {
                const uint16_t code = half(body.data() + at);
                const uint16_t size = half(body.data() + at + 2);
                if (code == kOptEnd || at + 4 + size > body.size()) break;
                if (code == kIfTsResolution && size >= 1) {
                    const unsigned char resolution = body[at + 4];
                    const unsigned exponent = resolution & 0x7F;
                    if (exponent > 19)
                        return bad("an interface with a time resolution out of range");
                    unsigned long long units = 1;
                    for (unsigned i = 0; i < exponent; ++i) units *= (resolution & 0x80) ? 2 : 10;
                    bus.unitsPerSecond = units;
                }
                at += 4 + ((size + 3u) & ~3u);
            }
            m_interfaces.push_back(bus);
            continue;
        }
        if (type == kSimplePacket) {
            if (m_interfaces.empty() || body.size() < 4)
                return bad("a simple packet without an interface");
            if (m_interfaces[0].linkType != kBusLinkType) continue;
            message->stampMicros = 0;
            message->originalLength = word(body.data());
            const size_t captured = std::min<size_t>(message->originalLength, body.size() - 4);
            message->bytes.assign(body.begin() + 4, body.begin() + 4 + static_cast<long>(captured));
            message->comment.clear();
            return Got;
        }
        if (type != kEnhancedPacket) continue;  // statistics, name resolution, ...
        if (body.size() < 20) return bad("a packet block shorter than its fields");
        const uint32_t interfaceId = word(body.data());
        if (interfaceId >= m_interfaces.size())
            return bad("a packet of an interface never described");
        const Interface& bus = m_interfaces[interfaceId];
        const uint32_t captured = word(body.data() + 12);
        if (captured > body.size() - 20) return bad("a packet longer than its block");
        if (bus.linkType != kBusLinkType) continue;
        const unsigned long long stamp =
            static_cast<unsigned long long>(word(body.data() + 4)) << 32 | word(body.data() + 8);
        unsigned long long micros;
        if (bus.unitsPerSecond == 1000000ull) {
            micros = stamp;
        } else if (bus.unitsPerSecond > 1000000ull && bus.unitsPerSecond % 1000000ull == 0) {
            micros = stamp / (bus.unitsPerSecond / 1000000ull);
        } else {
            micros = static_cast<unsigned long long>(static_cast<long double>(stamp) * 1e6L /
                                                     static_cast<long double>(bus.unitsPerSecond));
        }
        message->stampMicros = static_cast<long long>(micros);
        message->originalLength = word(body.data() + 16);
        message->bytes.assign(body.begin() + 20, body.begin() + 20 + captured);
        message->comment.clear();
        for (size_t at = 20 + ((captured + 3u) & ~3u); at + 4 <= body.size();) {
            const uint16_t code = half(body.data() + at);
            const uint16_t size = half(body.data() + at + 2);
            if (code == kOptEnd || at + 4 + size > body.size()) break;
            if (code == kOptComment) {
                message->comment.assign(reinterpret_cast<const char*>(body.data() + at + 4), size);
            }
            at += 4 + ((size + 3u) & ~3u);
        }
        return Got;
    }
}

std::string commentValue(const std::string& comment, const std::string& key) {
    size_t at = 0;
    while (at < comment.size()) {
        const size_t end = std::min(comment.find(' ', at), comment.size());
        const std::string word = comment.substr(at, end - at);
        if (word.compare(0, key.size() + 1, key + "=") == 0) return word.substr(key.size() + 1);
        at = end + 1;
    }
    return std::string();
}

uint32_t eventClassOf(const unsigned char* bytes, size_t length, const std::string& comment) {
    if (length >= 4) return platform::le::read32(bytes) / 1000;
    const std::string recorded = commentValue(comment, "class");
    return static_cast<uint32_t>(strtoul(recorded.c_str(), nullptr, 10));
}

}  // namespace buscapture
