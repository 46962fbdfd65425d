// Captures the platform's debugger output (OutputDebugStringW), formatted debugger print
// (NKDbgPrintfW) and second text output while the object lives, so that tests compare the exact
// 16-bit texts.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "support/wtext.h"

namespace testsupport {

class DebugCapture {
public:
    struct Record {
        platform::DebugChannel channel;
        WText text;
    };

    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::vector<Record>& records() const { return records_; }
    // The texts of one channel, in order.
    std::vector<WText> texts(platform::DebugChannel channel) const;
    // Every text of every channel joined, as UTF-8.
    std::string all() const;
    void clear() { records_.clear(); }

private:
    static void sink(void* context, platform::DebugChannel channel, const unsigned short* text);
    std::vector<Record> records_;
};

}  // namespace testsupport
