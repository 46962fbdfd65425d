// Helpers of the tests of the messaging framework and of the message classes: message buffers of
// an exact length on the global allocator (so that AddressSanitizer catches a read one byte past
// the end), little-endian byte lists, and look-ups of log lines and assertion reports in the
// captured debugger output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/log.h"
#include "platform/evm.h"
#include "platform/heap.h"
#include "platform/littleendian.h"
#include "platform/testhooks.h"
#include "soa/messaging/messagemagic.h"
#include "support/debugcapture.h"
#include "support/frameworkfixture.h"

namespace messagingtest {

typedef std::vector<uint8_t> Bytes;

inline void appendDword(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void appendWord(Bytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}
inline void appendMagic(Bytes& bytes) { appendDword(bytes, soa::messaging::MESSAGE_MAGIC); }

// Header only; size is the header's size field as given (it need not match the bytes).
inline Bytes header(uint32_t eventId, uint32_t priority, uint32_t size) {
    Bytes bytes;
    appendDword(bytes, eventId);
    appendDword(bytes, priority);
    appendDword(bytes, size);
    return bytes;
}

// A framework message: header (size from the final length), addressing block, payload, magic.
inline Bytes frameworkMessage(uint32_t eventId, uint32_t destination, uint32_t source, uint32_t tag,
                              uint32_t sequence, uint32_t payloadId, const Bytes& payload,
                              bool withMagic = true) {
    Bytes bytes = header(eventId, 0, 0);
    appendDword(bytes, destination);
    appendDword(bytes, source);
    appendDword(bytes, tag);
    appendDword(bytes, sequence);
    appendDword(bytes, payloadId);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (withMagic) appendMagic(bytes);
    platform::le::write32(&bytes[8], static_cast<uint32_t>(bytes.size() - 12));
    return bytes;
}

// A copy of bytes in a block of exactly their length from LocalAlloc: what an accessor may own.
inline EVMMSG* globalCopy(const Bytes& bytes) {
    void* block = LocalAlloc(LMEM_FIXED, bytes.size());
    if (block != nullptr && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<EVMMSG*>(block);
}

inline Bytes bytesOf(const EVMMSG* message, size_t length) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(message);
    return Bytes(p, p + length);
}

// The captured output joined (a long record reaches the debugger in chunks, each but the last
// ending in the split marker "LOGSPLIT") and cut into lines at CR LF.
inline std::vector<std::string> lines(const testsupport::DebugCapture& capture) {
    static const std::string kSplit = "LOGSPLIT";
    std::vector<std::string> result;
    std::string all;
    for (const auto& record : capture.records()) {
        std::string chunk = testsupport::toUtf8(record.text);
        if (chunk.size() >= kSplit.size() &&
            chunk.compare(chunk.size() - kSplit.size(), kSplit.size(), kSplit) == 0)
            chunk.resize(chunk.size() - kSplit.size());
        all += chunk;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            if (start < all.size()) result.push_back(all.substr(start));
            return result;
        }
        result.push_back(all.substr(start, end - start));
        start = end + 2;
    }
}

// How many captured lines are exactly line (a log record without its CR LF).
inline int countLine(const testsupport::DebugCapture& capture, const std::string& line) {
    int count = 0;
    for (const std::string& l : lines(capture))
        if (l == line) ++count;
    return count;
}

// How many CORE_ASSERT reports name this condition and function.
inline int countReports(const testsupport::DebugCapture& capture, const std::string& condition,
                        const std::string& function) {
    const std::string needle =
        "CORE_ASSERT COND '" + condition + "' failed in function '" + function + "'";
    int count = 0;
    for (const std::string& l : lines(capture))
        if (l.find(needle) != std::string::npos) ++count;
    return count;
}

// How many CORE_ASSERT reports there are at all.
inline int countAllReports(const testsupport::DebugCapture& capture) {
    int count = 0;
    for (const std::string& l : lines(capture))
        if (l.find(": CORE_ASSERT COND '") != std::string::npos) ++count;
    return count;
}

// The source file that a report names, as the line begins: "<file>(<line>) : CORE_ASSERT".
inline bool reportNamesFile(const testsupport::DebugCapture& capture, const std::string& file) {
    for (const std::string& l : lines(capture))
        if (l.rfind(file + "(", 0) == 0 && l.find(") : CORE_ASSERT COND") != std::string::npos)
            return true;
    return false;
}

// A freshly loaded library whose loggers exist already (they live until unload), so that every
// global block still outstanding at the end of a case was leaked by the case.
class MessagingTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        testsupport::FrameworkTest::SetUp();
        core::log::defaultLogger();
        core::log::alwaysLogger();
        blocksBefore = platform::outstandingGlobalBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(blocksBefore, platform::outstandingGlobalBlocks()) << "a global block leaked";
        testsupport::FrameworkTest::TearDown();
    }
    long blocksBefore = 0;
};

}  // namespace messagingtest
