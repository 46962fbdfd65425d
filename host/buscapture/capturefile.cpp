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
#include <new>

#include "buscapture/capturetime.h"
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
const uint16_t kIfTsOffset = 14;
// A section describes each interface once; a bus capture has one. More than this many is taken
// for a broken file, so that a file of nothing but descriptions cannot grow the list.
const size_t kMaxInterfaces = 4096;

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

bool Writer::createUnnamed(const std::string& folder, std::string* error) {
    m_path = "a temporary file in " + folder;
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/.capture-XXXXXX";
        fd = mkostemp(&pattern[0], O_CLOEXEC);
        if (fd >= 0) unlink(pattern.c_str());
    }
    if (fd < 0) {
        *error = "cannot make " + m_path + ": " + reason(errno);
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

bool Reader::attach(FILE* file, bool owned) {
    m_file = file;
    m_owned = owned;
    const int fd = fileno(file);
    struct stat state;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    m_seekable = at >= 0 && fstat(fd, &state) == 0 && S_ISREG(state.st_mode);
    m_start = m_seekable ? static_cast<long long>(at) : 0;
    return true;
}

bool Reader::open(const std::string& path) {
    if (path == "-") return attach(stdin, false);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat state;
    if (fstat(fd, &state) == 0 && S_ISDIR(state.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    return attach(file, true);
}

bool Reader::openDescriptor(int fd) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    const bool fromStart = lseek(own, 0, SEEK_SET) == 0 || errno == ESPIPE;
    FILE* file = fromStart ? fdopen(own, "rb") : nullptr;
    if (!file) {
        const int saved = errno;
        close(own);
        errno = saved;
        return false;
    }
    return attach(file, true);
}

bool Reader::rewind() {
    if (!m_seekable) {
        errno = ESPIPE;
        return false;
    }
    if (fseeko(m_file, static_cast<off_t>(m_start), SEEK_SET) != 0) return false;
    clearerr(m_file);
    m_bigEndian = false;
    m_inSection = false;
    m_interfaces.clear();
    m_problem.clear();
    m_skipped = 0;
    return true;
}

Reader::Fetch Reader::readExactly(unsigned char* into, size_t length) {
    if (length == 0) return Fetched;
    const size_t got = fread(into, 1, length, m_file);
    if (got == length) return Fetched;
    return ferror(m_file) ? Failed : Ended;
}

// Past length bytes of a block: sought over in a file (what lies beyond its end shows at the
// next read), read through in pieces from a pipe.
Reader::Fetch Reader::skip(uint64_t length) {
    if (length == 0) return Fetched;
    if (m_seekable) {
        return fseeko(m_file, static_cast<off_t>(length), SEEK_CUR) == 0 ? Fetched : Failed;
    }
    unsigned char piece[4096];
    while (length > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(length, sizeof piece));
        const Fetch fetched = readExactly(piece, part);
        if (fetched != Fetched) return fetched;
        length -= part;
    }
    return Fetched;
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
    try {
        return nextBlock(message);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return NoMemory;
    }
}

Reader::Result Reader::nextBlock(Message* message) {
    for (;;) {
        unsigned char head[8];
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
        if (section) {
            unsigned char magic[4];
            const Fetch fetched = readExactly(magic, 4);
            if (fetched != Fetched) {
                if (fetched == Failed) return IoError;
                return m_inSection ? Cut : bad("not a pcapng capture");
            }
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
        } else if (!m_inSection) {
            return bad("not a pcapng capture (no section header)");
        }
        const uint32_t type = word(head);
        const uint32_t length = word(head + 4);
        if (length < 12 || length % 4 != 0 || length > kMaxBlockLength) {
            return bad("a block of " + std::to_string(length) + " bytes (not a pcapng length)");
        }
        // The block's contents still to come before its trailing length. A contradiction found
        // in them is told once the block's end was read: a cut or two lengths that disagree
        // come first.
        uint64_t left = length - 12;
        if (section) {
            if (left < 4) return bad("a section header shorter than its fields");
            left -= 4;  // the magic
        }
        const char* problem = nullptr;
        bool taken = false;
        // Reads n bytes of the contents (n no more than left).
        const auto take = [&](unsigned char* into, size_t n) {
            left -= n;
            return readExactly(into, n);
        };
        const auto pass = [&](uint64_t n) {
            left -= n;
            return skip(n);
        };
        Fetch fetched = Fetched;

        if (type == kInterfaceDescription) {
            unsigned char fields[8];
            if (left < sizeof fields) {
                problem = "an interface description shorter than its fields";
            } else if ((fetched = take(fields, sizeof fields)) == Fetched) {
                Interface bus = {half(fields), 6, 0};  // microseconds unless it says otherwise
                while (fetched == Fetched && left >= 4) {
                    unsigned char option[8];
                    if ((fetched = take(option, 4)) != Fetched) break;
                    const uint16_t code = half(option);
                    const uint16_t size = half(option + 2);
                    if (code == kOptEnd || size > left) break;
                    const uint64_t padded = std::min<uint64_t>((size + 3u) & ~3u, left);
                    if (code == kIfTsResolution && size >= 1) {
                        fetched = take(option, 1);
                        bus.resolution = option[0];
                        if (fetched == Fetched) fetched = pass(padded - 1);
                    } else if (code == kIfTsOffset && size >= 8) {
                        fetched = take(option, 8);
                        // Eight bytes in the section's order.
                        const uint64_t first = word(option);
                        const uint64_t second = word(option + 4);
                        const uint64_t value =
                            m_bigEndian ? (first << 32 | second) : (second << 32 | first);
                        bus.offsetSeconds = static_cast<int64_t>(value);
                        if (fetched == Fetched) fetched = pass(padded - 8);
                    } else {
                        fetched = pass(padded);
                    }
                }
                if (m_interfaces.size() >= kMaxInterfaces) {
                    problem = "a section of more than 4096 interfaces";
                } else {
                    m_interfaces.push_back(bus);
                }
            }
        } else if (type == kSimplePacket) {
            unsigned char fields[4];
            if (m_interfaces.empty() || left < sizeof fields) {
                problem = "a simple packet without an interface";
            } else if ((fetched = take(fields, sizeof fields)) == Fetched &&
                       m_interfaces[0].linkType == kBusLinkType) {
                const uint32_t original = word(fields);
                const size_t captured = static_cast<size_t>(std::min<uint64_t>(original, left));
                if (captured > kSnapLength) {
                    ++m_skipped;
                } else {
                    message->bytes.resize(captured);
                    fetched = take(message->bytes.data(), captured);
                    message->stampMicros = 0;
                    message->originalLength = original;
                    message->comment.clear();
                    taken = true;
                }
            }
        } else if (type == kEnhancedPacket) {
            unsigned char fields[20];
            if (left < sizeof fields) {
                problem = "a packet block shorter than its fields";
            } else if ((fetched = take(fields, sizeof fields)) == Fetched) {
                const uint32_t interfaceId = word(fields);
                const uint32_t captured = word(fields + 12);
                if (interfaceId >= m_interfaces.size()) {
                    problem = "a packet of an interface never described";
                } else if (captured > left) {
                    problem = "a packet longer than its block";
                } else if (m_interfaces[interfaceId].linkType != kBusLinkType) {
                    // another interface's packet
                } else if (captured > kSnapLength) {
                    ++m_skipped;
                } else {
                    const Interface& bus = m_interfaces[interfaceId];
                    const uint64_t units =
                        static_cast<uint64_t>(word(fields + 4)) << 32 | word(fields + 8);
                    message->stampMicros = stampMicros(units, bus.resolution, bus.offsetSeconds);
                    message->originalLength = word(fields + 16);
                    message->bytes.resize(captured);
                    message->comment.clear();
                    fetched = take(message->bytes.data(), captured);
                    const uint64_t padding = std::min<uint64_t>((4 - captured % 4) % 4, left);
                    if (fetched == Fetched) fetched = pass(padding);
                    while (fetched == Fetched && left >= 4) {
                        unsigned char option[4];
                        if ((fetched = take(option, 4)) != Fetched) break;
                        const uint16_t code = half(option);
                        const uint16_t size = half(option + 2);
                        if (code == kOptEnd || size > left) break;
                        const uint64_t padded = std::min<uint64_t>((size + 3u) & ~3u, left);
                        if (code == kOptComment) {
                            message->comment.resize(size);
                            fetched =
                                take(reinterpret_cast<unsigned char*>(&message->comment[0]), size);
                            if (fetched == Fetched) fetched = pass(padded - size);
                        } else {
                            fetched = pass(padded);
                        }
                    }
                    taken = true;
                }
            }
        }
        // Statistics, name resolution and the rest of any block are passed over.
        if (fetched == Fetched) fetched = skip(left);
        unsigned char trailer[4];
        if (fetched == Fetched) fetched = readExactly(trailer, sizeof trailer);
        if (fetched == Failed) return IoError;
        if (fetched == Ended) return Cut;
        if (word(trailer) != length) return bad("a block whose two lengths disagree");
        if (problem) return bad(problem);
        if (taken) return Got;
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
