// The command line of evmspy.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace evmspy {

enum class TimeStamps { Absolute, Delta, Zero };

struct Options {
    std::string busPath;            // empty: the platform's default socket
    std::vector<uint32_t> classes;  // the event classes to watch, in ascending order
    TimeStamps timeStamps = TimeStamps::Absolute;
    bool hexDump = false;
    bool json = false;
    bool verbose = false;
    unsigned long long count = 0;  // 0: until interrupted
    bool help = false;
    bool version = false;
};

// The classes watched without --class: every framework class (100 to 130) and class 166.
std::vector<uint32_t> defaultClasses();

// Parses argv. On a usage error returns false with the message in *error.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

void printUsage(FILE* out);

}  // namespace evmspy
