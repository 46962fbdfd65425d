// One observed message as evmspy prints it: a text line (with an optional hex dump under it) or
// one JSON object per line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "options.h"

namespace evmspy {

struct Observation {
    // Microseconds: since the epoch (UTC) for absolute stamps, since the previous or the first
    // message otherwise; buscapture::kTimeOutOfRange for a message whose time is out of range.
    long long stampMicros = 0;
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    bool recognised = false;
    uint32_t typeId = 0;
    std::vector<unsigned short> text;  // the accessor's text form
    std::string refusal;               // when of no kind the framework knows
    // When its bytes contradict themselves (its lengths, its magic word, cut in its capture), or
    // when recognised but shorter than its kind reads.
    std::string malformed;
};

// The line (or JSON object) with its line end, and the hex dump lines for -x.
std::string formatObservation(const Observation& observation, const Options& options);

// "2024-05-01 12:34:56.123456" for absolute stamps; "12.000345" seconds otherwise; a stamp out of
// range (buscapture::kTimeOutOfRange) as "(time out of range)" (null in JSON).
std::string formatStamp(long long micros, TimeStamps kind);

}  // namespace evmspy
