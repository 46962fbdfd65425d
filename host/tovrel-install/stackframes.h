// The frames of a call-stack dump in the library's debugger output, as the unit prints them
// ("*** 01: CE KERNEL   0x00007FA7522C03E4 ----------"): on the unit an address says where it
// lies by its range; here every address is one of this process, so each is resolved, while the
// library that printed it is still loaded, to the library or program it lies in, its offset
// there (what addr2line -e FILE takes) and the function where the symbols name one. The dump
// itself stays as the library wrote it; the resolved frames are said under it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class StackFrames {
public:
    // Takes one line of the library's output: true, with its frame resolved now, when the line
    // is a frame of a dump.
    bool take(const std::string& line);
    // The resolved frames taken since the last call, one line each ("frame 01: FILE+0xOFFSET
    // (FUNCTION+0xN)"), in their order.
    std::vector<std::string> drain();

private:
    std::vector<std::string> m_resolved;
};

// Where a return address of this process lies: "FILE+0xOFFSET (FUNCTION+0xN)", without the
// function where no symbol covers it, or "0x... in no loaded object". The function is looked up
// at address - 1, inside the call that the return address follows.
std::string describeReturnAddress(uintptr_t address);
