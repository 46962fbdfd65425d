// The frames of a call-stack dump as tovrel-install resolves them: only the dump's frame lines are
// taken, each address becomes its file and offset there and the function that covers it: from the
// dynamic symbols (a platform export), or from the file's own symbol table (a function of this
// program that nothing exports); an address in no object says so.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/sync.h"
#include "stackframes.h"

namespace {

__attribute__((noinline)) int notExported(int value) { return value * 3 + 1; }

std::string hex(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string frameLine(int index, const char* kind, uintptr_t address) {
    char text[96];
    std::snprintf(text, sizeof text, "*** %02d: %s 0x%016llX ----------", index, kind,
                  static_cast<unsigned long long>(address));
    return text;
}

// The file and the offset in it, as dladdr gives them.
std::string placeOf(uintptr_t address, bool program) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0) return std::string();
    std::string path = info.dli_fname;
    if (program) {
        char own[4096];
        const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
        if (length > 0) path.assign(own, static_cast<size_t>(length));
    }
    return path + "+" + hex(address - reinterpret_cast<uintptr_t>(info.dli_fbase));
}

TEST(StackFramesTest, FramesResolveToTheirFileOffsetAndFunction) {
    ASSERT_EQ(notExported(1), 4);
    const uintptr_t exported = reinterpret_cast<uintptr_t>(&GetTickCount) + 5;
    const uintptr_t own = reinterpret_cast<uintptr_t>(&notExported) + 3;
    EXPECT_EQ(describeReturnAddress(exported), placeOf(exported, false) + " (GetTickCount()+0x5)");
    EXPECT_EQ(describeReturnAddress(own),
              placeOf(own, true) + " ((anonymous namespace)::notExported(int)+0x3)");
    EXPECT_EQ(describeReturnAddress(0x10), "0x0000000000000010 in no loaded object");

    StackFrames frames;
    const struct {
        std::string line;
        bool frame;
    } lines[] = {
        {"*** Call Stack:", false},
        {"***     Location    PhysAdr    VirtAdr(map)", false},
        {frameLine(1, "CE KERNEL  ", exported), true},
        {frameLine(2, "XIP DLL    ", own), true},
        {"*** 03: APPLICATION 0x00000010 0x00000010", true},
        {"TovrelHelper:: notifyUser: writing to Publisher queue failed!", false},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        EXPECT_EQ(frames.take(l.line), l.frame);
    }
    EXPECT_EQ(frames.drain(),
              (std::vector<std::string>{"frame 01: " + describeReturnAddress(exported),
                                        "frame 02: " + describeReturnAddress(own),
                                        "frame 03: 0x0000000000000010 in no loaded object"}));
    EXPECT_TRUE(frames.drain().empty());
}

}  // namespace
