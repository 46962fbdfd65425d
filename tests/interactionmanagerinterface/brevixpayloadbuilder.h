// Test support for the device, phone-application and perform-interaction messages: payloads
// written field by field, received messages in buffers of exactly their size from the global
// allocator (so that AddressSanitizer catches any read past the end), and the log lines and
// assertion reports of the debugger output in their order.
#pragma once

#include <stdint.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/heap.h"
#include "platform/littleendian.h"
#include "support/debugcapture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"
#include "tovrel/busidentity.h"

namespace brevixtest {

class Payload {
public:
    Payload& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Payload& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Payload& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Payload& u64(uint64_t v) {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    }
    // The characters as they stand (inner zeros included), no size, no terminating zero.
    Payload& chars(const std::u16string& text) {
        for (char16_t c : text) u16(static_cast<uint16_t>(c));
        return *this;
    }
    // A counted text: its size in bytes (terminating zero included), then the text and its zero.
    Payload& text(const std::u16string& text) {
        u32(static_cast<uint32_t>(2 * (text.size() + 1)));
        return chars(text).u16(0);
    }
    size_t size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;
};

const uint32_t kEventIdGroup4 = 104000;
const uint32_t kDestination = TovrelHelper::ADDRESS_TOVREL;
const uint32_t kSource = TovrelHelper::ADDRESS_INTERACTION_MANAGER;

// The whole framework message: header, addressing block, payload and the magic word.
inline std::vector<uint8_t> frameworkMessage(uint32_t payloadId, const Payload& payload) {
    return messagingtest::frameworkMessage(kEventIdGroup4, kDestination, kSource, 5, 0x07090001,
                                           payloadId, payload.bytes);
}

// A copy of bytes in a block of exactly their size from the global allocator; the accessor
// built over it owns it.
inline EVMMSG* received(const std::vector<uint8_t>& bytes) {
    void* block = LocalAlloc(LMEM_FIXED, bytes.size());
    memcpy(block, bytes.data(), bytes.size());
    return static_cast<EVMMSG*>(block);
}

// The first length bytes of a message, its header's size cut to match (so the message really
// ends there and no magic word follows).
inline std::vector<uint8_t> cutAt(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    platform::le::write32(&bytes[8], static_cast<uint32_t>(length - 12));
    return bytes;
}

// The log lines and assertion reports of the debugger output, in order: a report reads
// "ASSERT '<condition>' in '<function>' (<file>)", a log record is its text without line end.
inline std::vector<std::string> events(const testsupport::DebugCapture& capture) {
    // A long record comes in chunks, each but the last ending in the split marker.
    static const std::string kSplit = "LOGSPLIT";
    std::string all;
    for (const auto& text : capture.texts(platform::DebugChannel::DebugOutput)) {
        std::string chunk = testsupport::toUtf8(text);
        if (chunk.size() >= kSplit.size() &&
            chunk.compare(chunk.size() - kSplit.size(), kSplit.size(), kSplit) == 0)
            chunk.resize(chunk.size() - kSplit.size());
        all += chunk;
    }
    static const std::regex report(
        R"(^(.*)\((\d+)\) : CORE_ASSERT COND '(.*)' failed in function '(.*)'$)");
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(line, m, report)) {
            result.push_back("ASSERT '" + m[3].str() + "' in '" + m[4].str() + "' (" + m[1].str() +
                             ")");
        } else if (!line.empty()) {
            result.push_back(line);
        }
        start = end + 2;
    }
    return result;
}

}  // namespace brevixtest
