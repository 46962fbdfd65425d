// A recorded flow as imsim turns it into a scenario: the messages of a bus capture with their
// reception times, read through the capture library, and the peer's side of them as a scenario.
#pragma once

#include "common/cli.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace imsim {

struct CapturedMessage {
    long long stampMicros = 0;
    std::vector<uint8_t> bytes;
};

// Every whole message of the capture, in order (a capture cut short gives the messages before
// the cut, and says so on standard error). 0, or the exit status of a capture that cannot be
// read or is no capture, said on standard error in the program's name.
int readCapturedFlow(const cli::Program& program, const std::string& path,
                     std::vector<CapturedMessage>* messages);

// The peer's side of the flow: each request and release of the library (4.1) becomes a step on
// it; the messages of everyone else up to the next one become its reply (the VR resource result
// to the requester) and its sends, at the times they came after it. A message that imsim would
// build the same way is written as its kind and fields, any other as its recorded bytes.
// Messages of the peer before the first request go to a start step.
Scenario scenarioFromFlow(const std::vector<CapturedMessage>& messages);

}  // namespace imsim
