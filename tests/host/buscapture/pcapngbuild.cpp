// Captures built block by block (see pcapngbuild.h).
#include "pcapngbuild.h"

#include <fcntl.h>
#include <unistd.h>

namespace capturetest {

// Shifts pick the bytes, so the order follows m_bigEndian and not the host: 0x1A2B3C4D comes out
// as 1A 2B 3C 4D when it is set and as 4D 3C 2B 1A when it is not.
std::string PcapngBuilder::word(uint32_t value) const {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const int shift = m_bigEndian ? 8 * (3 - i) : 8 * i;
        out[i] = static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
}

std::string PcapngBuilder::half(uint16_t value) const {
    std::string out(2, '\0');
    out[m_bigEndian ? 1 : 0] = static_cast<char>(value & 0xFF);
    out[m_bigEndian ? 0 : 1] = static_cast<char>(value >> 8);
    return out;
}

// The length field counts the value without its padding, as a reader needs it to find the value's
// end: a value of one byte is written with length 1 and takes 2 + 2 + 1 + 3 = 8 bytes.
std::string PcapngBuilder::option(uint16_t code, const std::string& value) const {
    std::string out = half(code) + half(static_cast<uint16_t>(value.size())) + value;
    while (out.size() % 4) out += '\0';
    return out;
}

PcapngBuilder& PcapngBuilder::block(uint32_t type, const std::string& contents) {
    std::string padded = contents;
    while (padded.size() % 4) padded += '\0';
    // The 12 are the type and the two length words: contents of 5 bytes are padded to 8 and give a
    // length of 20, written before and after them.
    const uint32_t length = static_cast<uint32_t>(padded.size() + 12);
    m_pieces.push_back({word(type) + word(length) + padded + word(length), 0});
    return *this;
}

PcapngBuilder& PcapngBuilder::raw(const std::string& bytes) {
    m_pieces.push_back({bytes, 0});
    return *this;
}

PcapngBuilder& PcapngBuilder::section() {
    // The block type reads the same in either byte order, so a reader can recognise the block
    // before the magic tells it the order.
    return block(0x0A0D0D0A, word(0x1A2B3C4D) + half(1) + half(0) + word(0xFFFFFFFF) +
                                 word(0xFFFFFFFF) + word(0));
}

PcapngBuilder& PcapngBuilder::interface(uint16_t linkType, int resolution, bool offsetGiven,
                                        int64_t offsetSeconds) {
    std::string contents = half(linkType) + half(0) + word(4096);
    // Resolution 0 is still written, as whole seconds; leaving the option out means the format's
    // default of microseconds.
    if (resolution >= 0) contents += option(9, std::string(1, static_cast<char>(resolution)));
    if (offsetGiven) {
        const uint64_t value = static_cast<uint64_t>(offsetSeconds);
        const std::string high = word(static_cast<uint32_t>(value >> 32));
        const std::string low = word(static_cast<uint32_t>(value));
        // The offset is one 64-bit number, so its halves follow the byte order. A packet's stamp
        // differs: it is two separate words, the high one first in both orders.
        contents += option(14, m_bigEndian ? high + low : low + high);
    }
    contents += word(0);
    return block(1, contents);
}

PcapngBuilder& PcapngBuilder::packet(uint32_t interfaceId, uint64_t units,
                                     const std::vector<unsigned char>& bytes,
                                     const std::string& comment, uint32_t originalLength) {
    std::string contents =
        word(interfaceId) + word(static_cast<uint32_t>(units >> 32)) +
        word(static_cast<uint32_t>(units)) + word(static_cast<uint32_t>(bytes.size())) +
        word(originalLength ? originalLength : static_cast<uint32_t>(bytes.size()));
    // The data is padded here and not left to block(), because the options after it must start on
    // a multiple of four.
    contents.append(bytes.begin(), bytes.end());
    while (contents.size() % 4) contents += '\0';
    if (!comment.empty()) contents += option(1, comment);
    contents += word(0);
    return block(6, contents);
}

// The block is put together by hand, since block() would need the whole data in memory. For length
// 5, padded is 8 and total 8 + 20 + 8 + 4 + 4 = 44.
PcapngBuilder& PcapngBuilder::holePacket(uint32_t interfaceId, uint64_t units, uint32_t length) {
    const uint32_t padded = (length + 3u) & ~3u;
    const uint32_t total = 8 + 20 + padded + 4 + 4;  // head, fields, data, option end, trailer
    const std::string head = word(6) + word(total) + word(interfaceId) +
                             word(static_cast<uint32_t>(units >> 32)) +
                             word(static_cast<uint32_t>(units)) + word(length) + word(length);
    // The hole covers data and padding; the next piece then starts right where the option end
    // belongs.
    m_pieces.push_back({head, padded});
    m_pieces.push_back({word(0) + word(total), 0});
    return *this;
}

PcapngBuilder& PcapngBuilder::simplePacket(const std::vector<unsigned char>& bytes) {
    // This block has no interface, stamp or options, only the original length, so block() can do
    // the padding.
    std::string contents = word(static_cast<uint32_t>(bytes.size()));
    contents.append(bytes.begin(), bytes.end());
    return block(3, contents);
}

std::string PcapngBuilder::bytes() const {
    std::string out;
    for (const Piece& piece : m_pieces) {
        out += piece.data;
        out.append(piece.hole, '\0');
    }
    return out;
}

bool PcapngBuilder::write(const std::string& path) const {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (const Piece& piece : m_pieces) {
        // A short write counts as a failure and is not retried; after the first failure the
        // remaining pieces are skipped.
        ok = ok && ::write(fd, piece.data.data(), piece.data.size()) ==
                       static_cast<ssize_t>(piece.data.size());
        ok = ok && lseek(fd, static_cast<off_t>(piece.hole), SEEK_CUR) >= 0;
    }
    // A hole at the very end is made part of the file by its length.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    ok = ok && end >= 0 && ftruncate(fd, end) == 0;
    // close() stands first so that the descriptor is released even when an earlier step failed.
    return close(fd) == 0 && ok;
}

// The words are little-endian whatever order a builder uses: 120000 (0x1D4C0) becomes C0 D4 01 00.
std::vector<unsigned char> plainMessage(uint32_t eventId,
                                        const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> out;
    const uint32_t words[] = {eventId, 0, static_cast<uint32_t>(payload.size())};
    for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace capturetest
