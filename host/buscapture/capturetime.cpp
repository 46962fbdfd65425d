// Capture times in integers only (see capturetime.h): the stamp split into whole seconds and the
// microseconds of its remainder, so that no product grows past 64 bits but the one of a
// remainder by 15625, which is kept in two words.
#include "buscapture/capturetime.h"

#include <stdio.h>
#include <time.h>

namespace buscapture {

namespace {

const uint64_t kMicrosPerSecond = 1000000;
const uint64_t kLatestSecond = static_cast<uint64_t>(kLatestTimeMicros) / kMicrosPerSecond;

// 10^exponent for exponents up to 19, the largest that 64 bits hold.
uint64_t powerOfTen(unsigned exponent) {
    uint64_t value = 1;
    for (unsigned i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// floor(value * factor / 2^shift) for a factor below 2^32 and a shift up to 127, when the
// result fits in 64 bits: the product is formed in two words of 64 bits.
uint64_t multiplyShiftRight(uint64_t value, uint32_t factor, unsigned shift) {
    const uint64_t low = (value & 0xFFFFFFFFu) * factor;  // below 2^64
    const uint64_t high = (value >> 32) * factor;         // below 2^64, worth 2^32 each
    uint64_t productLow = low + (high << 32);
    uint64_t productHigh = (high >> 32) + (productLow < low ? 1 : 0);
    if (shift == 0) return productLow;
    if (shift >= 64) return shift >= 128 ? 0 : productHigh >> (shift - 64);
    productLow = (productLow >> shift) | (productHigh << (64 - shift));
    return productLow;
}

// The microseconds of a remainder below one second's units, rounded down.
uint64_t remainderMicros(uint64_t remainder, bool binary, unsigned exponent) {
    if (binary) {
        // 10^6 = 2^6 * 15625: 2^exponent divides 10^6 up to 2^6.
        if (exponent <= 6) return remainder * (kMicrosPerSecond >> exponent);
        return multiplyShiftRight(remainder, 15625, exponent - 6);
    }
    if (exponent <= 6) return remainder * powerOfTen(6 - exponent);
    if (exponent - 6 > 19) return 0;  // 10^(exponent - 6) exceeds any 64-bit remainder
    return remainder / powerOfTen(exponent - 6);
}

}  // namespace

long long stampMicros(uint64_t units, uint8_t resolution, int64_t offsetSeconds) {
    const bool binary = (resolution & 0x80) != 0;
    const unsigned exponent = resolution & 0x7Fu;
    uint64_t seconds = 0;
    uint64_t remainder = units;  // when a second has more units than 64 bits count
    if (binary && exponent < 64) {
        seconds = units >> exponent;
        remainder = units & ((uint64_t(1) << exponent) - 1);
    } else if (!binary && exponent <= 19) {
        const uint64_t perSecond = powerOfTen(exponent);
        seconds = units / perSecond;
        remainder = units % perSecond;
    }
    if (offsetSeconds >= 0) {
        const uint64_t later = static_cast<uint64_t>(offsetSeconds);
        if (seconds > kLatestSecond || later > kLatestSecond - seconds) return kTimeOutOfRange;
        seconds += later;
    } else {
        // The magnitude of a negative offset, INT64_MIN included.
        const uint64_t earlier = static_cast<uint64_t>(-(offsetSeconds + 1)) + 1;
        if (seconds < earlier) return kTimeOutOfRange;
        seconds -= earlier;
        if (seconds > kLatestSecond) return kTimeOutOfRange;
    }
    return static_cast<long long>(seconds * kMicrosPerSecond +
                                  remainderMicros(remainder, binary, exponent));
}

std::string timeText(long long micros) {
    if (!timeInRange(micros)) return kTimeOutOfRangeText;
    const time_t seconds = static_cast<time_t>(micros / 1000000);
    struct tm utc;
    if (!gmtime_r(&seconds, &utc)) return kTimeOutOfRangeText;
    char buffer[48];
    const size_t used = strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &utc);
    snprintf(buffer + used, sizeof buffer - used, ".%06lld", micros % 1000000);
    return buffer;
}

std::string secondsText(long long micros) {
    if (micros == kTimeOutOfRange) return kTimeOutOfRangeText;
    char buffer[48];
    const char* sign = micros < 0 ? "-" : "";
    const unsigned long long magnitude = micros < 0 ? 0ull - static_cast<unsigned long long>(micros)
                                                    : static_cast<unsigned long long>(micros);
    snprintf(buffer, sizeof buffer, "%s%llu.%06llu", sign, magnitude / 1000000,
             magnitude % 1000000);
    return buffer;
}

std::string tenthsText(long long micros) {
    char buffer[48];
    const char* sign = micros < 0 ? "-" : "";
    const unsigned long long magnitude = micros < 0 ? 0ull - static_cast<unsigned long long>(micros)
                                                    : static_cast<unsigned long long>(micros);
    snprintf(buffer, sizeof buffer, "%s%llu.%llu", sign, magnitude / 1000000,
             magnitude % 1000000 / 100000);
    return buffer;
}

}  // namespace buscapture
