// The command line of evmreplay.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace evmreplay {

const unsigned long long kDefaultMaxGapSeconds = 3600;
// The bound keeps the longest pause, at the slowest speed, within a long long of microseconds.
const unsigned long long kMaxMaxGapSeconds = 1000000000;

struct Options {
    std::string capturePath;        // the operand; "-" reads standard input
    std::string busPath;            // empty: the platform's default socket
    std::vector<uint32_t> classes;  // publish only these event classes (ascending); empty: all
    unsigned long long count = 0;   // publish at most this many; 0: all
    double speed = 1.0;             // the capture's pauses divided by this
    bool asFast = false;            // no pauses at all
    bool follow = false;            // wait for the messages of the other classes
    // A recorded gap longer than this is shortened to it.
    unsigned long long maxGapSeconds = kDefaultMaxGapSeconds;
};

// Parses argv; a usage error ends the program with exit status 64 (cli.h).
Options parseOptions(int argc, char** argv);

void printUsage(FILE* out);

}  // namespace evmreplay
