// The times of bus captures. A packet's stamp counts units of its interface's resolution
// (if_tsresol: 10^-n or 2^-n seconds, n from 0 to 127) since the epoch, plus the interface's
// offset (if_tsoffset, whole seconds, either sign); it is turned into microseconds with integer
// arithmetic alone, exact for every value of the format and rounded down. A time is in range from
// the epoch to the end of the year 9999 (UTC), the last that a four-digit year shows; every other
// stamp is out of range and stands as kTimeOutOfRange, so that a reader's times and their
// differences always fit in a long long.
#pragma once

#include <stdint.h>

#include <string>

namespace buscapture {

// 9999-12-31 23:59:59.999999 UTC, in microseconds since the epoch.
const long long kLatestTimeMicros = 253402300799999999LL;
// The time of a stamp out of range. No difference of two times in range equals it, so a
// relative stamp that stands for one out of range is this value too.
const long long kTimeOutOfRange = kLatestTimeMicros + 1;
// What a time out of range is shown as, in place of a date or a number of seconds.
const char kTimeOutOfRangeText[] = "(time out of range)";

inline bool timeInRange(long long micros) { return micros >= 0 && micros <= kLatestTimeMicros; }

// The stamp of `units` at `resolution` (if_tsresol's byte: bit 7 set for powers of two, the
// exponent in the others) and `offsetSeconds`, in microseconds since the epoch rounded down;
// kTimeOutOfRange when outside the range.
long long stampMicros(uint64_t units, uint8_t resolution, int64_t offsetSeconds);

// "2024-05-01 12:34:56.123456" (UTC); kTimeOutOfRangeText for a time outside the range.
std::string timeText(long long micros);

// A span in seconds with six decimals ("12.000345", "-0.000100"), any value; kTimeOutOfRangeText
// for kTimeOutOfRange.
std::string secondsText(long long micros);

// Seconds with one decimal, rounded down ("9223372036854.7"): a gap as evmreplay announces it.
std::string tenthsText(long long micros);

}  // namespace buscapture
