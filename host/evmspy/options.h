// The command line of evmspy.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "buscapture/busmatch.h"
#include "buscapture/capturerecorder.h"

namespace evmspy {

enum class TimeStamps { Absolute, Delta, Zero };

struct Options {
    std::string busPath;            // empty: the platform's default socket
    std::vector<uint32_t> classes;  // the event classes to watch, in ascending order
    bool classesGiven = false;      // --class given (a capture read is filtered only then)
    buscapture::BusMatch match;     // --match: the messages shown and recorded (none: all)
    TimeStamps timeStamps = TimeStamps::Absolute;
    bool hexDump = false;
    bool json = false;
    bool verbose = false;
    unsigned long long count = 0;   // 0: until interrupted
    std::string writePath;          // --write: the capture to make ("-": standard output)
    bool force = false;             // --force: --write may replace an existing file
    buscapture::Rotation rotation;  // --rotate-size, --rotate-seconds, --rotate-count
    std::string readPath;           // --read: the capture to print instead of the bus
    std::string timelinePath;       // --timeline: with --read, the page to draw it into
    std::string tracePath;          // --trace: with --read, the trace to write it into
};

// The classes watched without --class: every framework class (100 to 130) and class 166; with
// --match, only the classes its expressions can match when they name them.
std::vector<uint32_t> defaultClasses();

// Parses argv; a usage error ends the program with exit status 64 (cli.h).
Options parseOptions(int argc, char** argv);

void printUsage(FILE* out);

}  // namespace evmspy
