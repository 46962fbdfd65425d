// The command line of evmreplay.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "buscapture/busmatch.h"

namespace evmreplay {

const unsigned long long kDefaultMaxGapSeconds = 3600;
// The bound keeps the longest pause, at the slowest speed, within a long long of microseconds.
const unsigned long long kMaxMaxGapSeconds = 1000000000;
// Where --from or --to lies in the capture: a time since its first message, or a message's
// number (from 1, as evmreplay's lines and tshark's frame.number count them).
struct CapturePoint {
    enum Kind { none, atTime, atNumber };
    Kind kind = none;
    long long micros = 0;           // atTime: since the capture's first message
    unsigned long long number = 0;  // atNumber: "#12"
};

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
    buscapture::BusMatch match;    // --match: publish only the messages it passes
    unsigned long long loops = 1;  // --loop: the passes over the capture; 0: until a signal
    CapturePoint from;             // --from: the first message of the capture replayed
    CapturePoint to;               // --to: the last one
};

// Parses argv; a usage error ends the program with exit status 64 (cli.h).
Options parseOptions(int argc, char** argv);

// A point of --from or --to: "#N" (N from 1) or seconds since the capture's first message
// (1.5), to the microsecond. False when the text is neither.
bool parseCapturePoint(const std::string& text, CapturePoint* point);

void printUsage(FILE* out);

}  // namespace evmreplay
