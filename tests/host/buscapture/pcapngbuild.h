// Captures built block by block as any writer of pcapng might make them: either byte order,
// interfaces with any time resolution and offset, enhanced and simple packets with comments,
// packets whose data is a hole in the file (a sparse file: a block of 16 MiB costs no disk), and
// bytes of the caller's own for blocks that lie about themselves.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace capturetest {

class PcapngBuilder {
public:
    explicit PcapngBuilder(bool bigEndian = false) : m_bigEndian(bigEndian) {}

    // A section header (byte-order magic, version 1.0, no length) with no options.
    PcapngBuilder& section();
    // An interface description of the link type; resolution is if_tsresol's byte (none when
    // negative), an offset is given as if_tsoffset when offsetGiven.
    PcapngBuilder& interface(uint16_t linkType = 147, int resolution = -1, bool offsetGiven = false,
                             int64_t offsetSeconds = 0);
    // An enhanced packet of the interface with the stamp in its units, the bytes as captured and
    // as long originally (originalLength 0: their length), and a comment when not empty.
    PcapngBuilder& packet(uint32_t interfaceId, uint64_t units,
                          const std::vector<unsigned char>& bytes,
                          const std::string& comment = std::string(), uint32_t originalLength = 0);
    // An enhanced packet of captured length bytes that the file leaves as a hole (zeros).
    PcapngBuilder& holePacket(uint32_t interfaceId, uint64_t units, uint32_t length);
    PcapngBuilder& simplePacket(const std::vector<unsigned char>& bytes);
    // Any block: type, contents (padded here), both lengths right.
    PcapngBuilder& block(uint32_t type, const std::string& contents);
    // Bytes as they are.
    PcapngBuilder& raw(const std::string& bytes);

    // The words of the section's order.
    std::string word(uint32_t value) const;
    std::string half(uint16_t value) const;

    // Everything built, holes as zeros (for captures without large holes).
    std::string bytes() const;
    // Writes the file, holes sought over. False when it cannot be written.
    bool write(const std::string& path) const;

private:
    struct Piece {
        std::string data;
        uint64_t hole;  // zeros after data, left unwritten
    };
    std::string option(uint16_t code, const std::string& value) const;

    bool m_bigEndian;
    std::vector<Piece> m_pieces;
};

// A message as the bus carries it outside the framework: its event identifier, priority 0, the
// size of the payload, the payload.
std::vector<unsigned char> plainMessage(uint32_t eventId,
                                        const std::vector<unsigned char>& payload);

}  // namespace capturetest
