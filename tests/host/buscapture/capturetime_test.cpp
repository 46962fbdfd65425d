// Capture times (host/buscapture/capturetime.h): every if_tsresol of the format, powers of ten
// and of two from 0 to 127, with the smallest and largest stamps and offsets, exactly as a
// 128-bit reference gives them; the edges of the range; and the texts of times in and out of it.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>

#include <string>

#include "buscapture/capturetime.h"

namespace {

using buscapture::kLatestTimeMicros;
using buscapture::kTimeOutOfRange;
using buscapture::stampMicros;

const uint8_t kBinary = 0x80;
const uint64_t kMaxStamp = ~0ull;

TEST(CaptureTime, StampsOfEveryKindOfResolution) {
    const struct {
        uint64_t units;
        uint8_t resolution;
        int64_t offset;
        long long micros;
    } cases[] = {
        {0, 6, 0, 0},
        {1700000000123456ull, 6, 0, 1700000000123456LL},
        {1700000000123456789ull, 9, 0, 1700000000123456LL},  // nanoseconds, rounded down
        {1700000000ull, 0, 0, 1700000000000000LL},           // whole seconds
        {17000000001ull, 1, 0, 1700000000100000LL},          // tenths
        {(1700000000ull << 20) + (1u << 19), kBinary | 20, 0, 1700000000500000LL},
        {3, kBinary | 1, 0, 1500000},          // halves
        {1, kBinary | 7, 0, 7812},             // 1/128 s: 7812.5 µs, rounded down
        {kMaxStamp, kBinary | 64, 0, 999999},  // all but one unit of a second in 2^64ths
        {kMaxStamp, kBinary | 127, 0, 0},      // the finest of all
        {kMaxStamp, 127, 0, 0},                // 10^-127 s
        {kMaxStamp, 19, 0, 1844674},           // 1.8446744073709551615 s
        {kMaxStamp, 20, 0, 184467},            // 0.18... s: a second has more units than 64 bits
        {kMaxStamp, 25, 0, 1},                 // 1.8e-6 s
        {kMaxStamp, 26, 0, 0},
        {kMaxStamp, 0, 0, kTimeOutOfRange},  // 2^64-1 s: beyond the year 9999
        {kMaxStamp, 6, 0, kTimeOutOfRange},  // 2^64-1 µs
        {kMaxStamp, kBinary | 0, 0, kTimeOutOfRange},
        {253402300799ull, 0, 0, 253402300799000000LL},  // the last second in range
        {253402300799999999ull, 6, 0, kLatestTimeMicros},
        {253402300800000000ull, 6, 0, kTimeOutOfRange},
        {1ull << 63, 6, 0, kTimeOutOfRange},
        // The interface's offset in whole seconds, either way.
        {500000, 6, 1700000000, 1700000000500000LL},
        {1700000000500000ull, 6, -1700000000, 500000},
        {1700000000500000ull, 6, -1700000001, kTimeOutOfRange},  // before the epoch
        {0, 6, INT64_MAX, kTimeOutOfRange},
        {kMaxStamp, 6, INT64_MIN, kTimeOutOfRange},
        // 2^64-1 seconds brought back into the range by the most negative offsets.
        {kMaxStamp, 0, INT64_MIN, kTimeOutOfRange},  // 2^63-1 s: still beyond
        {9223372038554775807ull, 0, INT64_MIN + 1, 1700000000000000LL},
        {kMaxStamp - 5, kBinary | 1, INT64_MIN, kTimeOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " at " + std::to_string(c.resolution) + " offset " +
                     std::to_string(c.offset));
        EXPECT_EQ(c.micros, stampMicros(c.units, c.resolution, c.offset));
    }
}

#if defined(__SIZEOF_INT128__)
// The reference: the stamp in 128 bits, floor(units * 10^6 / unitsPerSecond) + offset * 10^6.
long long reference(uint64_t units, uint8_t resolution, int64_t offset) {
    typedef unsigned __int128 Wide;
    const unsigned exponent = resolution & 0x7F;
    const bool binary = (resolution & 0x80) != 0;
    const unsigned largest = binary ? 127 : 38;  // what 128 bits hold
    Wide seconds = 0;
    Wide micros = 0;
    if (exponent <= largest) {
        Wide perSecond = 1;
        for (unsigned i = 0; i < exponent; ++i) perSecond *= binary ? 2 : 10;
        seconds = units / perSecond;
        micros = (units % perSecond) * 1000000 / perSecond;
    }
    const __int128 total = static_cast<__int128>(seconds) + offset;
    if (total < 0 || total > kLatestTimeMicros / 1000000) return kTimeOutOfRange;
    return static_cast<long long>(total * 1000000 + static_cast<__int128>(micros));
}

TEST(CaptureTime, EveryResolutionAgreesWithA128BitReference) {
    const uint64_t stamps[] = {0,
                               1,
                               999999,
                               1000000,
                               1ull << 32,
                               1ull << 52,
                               1700000000123456789ull,
                               1ull << 63,
                               kMaxStamp - 1,
                               kMaxStamp};
    const int64_t offsets[] = {0, 1, -1, 1700000000, -1700000000, INT64_MAX, INT64_MIN};
    for (unsigned resolution = 0; resolution < 256; ++resolution) {
        for (uint64_t units : stamps) {
            for (int64_t offset : offsets) {
                const long long expected =
                    reference(units, static_cast<uint8_t>(resolution), offset);
                const long long got = stampMicros(units, static_cast<uint8_t>(resolution), offset);
                if (expected != got) {
                    ADD_FAILURE() << "resolution " << resolution << ", units " << units
                                  << ", offset " << offset << ": " << got << " instead of "
                                  << expected;
                    return;
                }
            }
        }
    }
}
#endif

TEST(CaptureTime, TextsOfTimesInAndOutOfRange) {
    const struct {
        long long micros;
        std::string time;
        std::string seconds;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000000", "0.000000"},
        {1700000000123456LL, "2023-11-14 22:13:20.123456", "1700000000.123456"},
        {kLatestTimeMicros, "9999-12-31 23:59:59.999999", "253402300799.999999"},
        {kTimeOutOfRange, "(time out of range)", "(time out of range)"},
        {-1, "(time out of range)", "-0.000001"},
        {-100, "(time out of range)", "-0.000100"},
        {LLONG_MAX, "(time out of range)", "9223372036854.775807"},
        {LLONG_MIN, "(time out of range)", "-9223372036854.775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        EXPECT_EQ(c.time, buscapture::timeText(c.micros));
        EXPECT_EQ(c.seconds, buscapture::secondsText(c.micros));
    }
    EXPECT_EQ("9223372036854.7", buscapture::tenthsText(LLONG_MAX));
    EXPECT_EQ("3600.0", buscapture::tenthsText(3600000000LL));
    EXPECT_EQ("1.9", buscapture::tenthsText(1999999));
}

}  // namespace
