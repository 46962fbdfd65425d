// The replay's pacing (host/evmreplay/pacing.h) with a clock of the test's own: the capture's
// spacing from the first message or the last arrival, divided by the speed; a gap longer than
// the bound shortened to it with the spacing after it kept; times out of range without a pause
// and anchoring nothing; the default bound an hour.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "buscapture/capturetime.h"
#include "options.h"
#include "pacing.h"

namespace {

using evmreplay::Pacing;

const long long kSecond = 1000000;
const long long kT = 1700000000LL * kSecond;  // a capture time

// One step of a replay: a message published (at `now`, after its pause) or arrived.
struct Event {
    bool arrival;
    long long stamp;
    long long now;  // the test's clock when it went out or arrived
    // What before() gives for a message published.
    bool timed;
    long long until;
    long long shortened;
    bool outOfRange;
};

void play(Pacing& pacing, const Event* events, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Event& e = events[i];
        SCOPED_TRACE("event " + std::to_string(i + 1));
        if (e.arrival) {
            pacing.arrived(e.stamp, e.now);
            continue;
        }
        const Pacing::Pause pause = pacing.before(e.stamp);
        EXPECT_EQ(e.timed, pause.timed);
        if (pause.timed) {
            EXPECT_EQ(e.until, pause.until);
        }
        EXPECT_EQ(e.shortened, pause.shortened);
        EXPECT_EQ(e.outOfRange, pause.outOfRange);
        pacing.published(e.stamp, e.now);
    }
}

TEST(EvmreplayPacing, TheCapturesSpacingDividedByTheSpeed) {
    Pacing pacing(4.0, 3600 * kSecond);
    const Event events[] = {
        {false, kT, 500, false, 0, 0, false},                       // at once, anchors
        {false, kT + 2 * kSecond, 500500, true, 500500, 0, false},  // 2 s / 4
        {false, kT + 3 * kSecond, 900000, true, 750500, 0, false},  // from the anchor
        {false, kT + kSecond, 900000, true, 250500, 0, false},      // earlier: due already
    };
    play(pacing, events, sizeof events / sizeof events[0]);
}

TEST(EvmreplayPacing, AGapLongerThanTheBoundIsShortenedAndTheSpacingAfterItKept) {
    Pacing pacing(1.0, 10 * kSecond);
    const Event events[] = {
        {false, kT, 0, false, 0, 0, false},
        {false, kT + 5 * kSecond, 5 * kSecond, true, 5 * kSecond, 0, false},
        // Ten hours later in the capture: ten seconds after the last one went out.
        {false, kT + 36005 * kSecond, 5 * kSecond + 100, true, 15 * kSecond, 36000 * kSecond,
         false},
        // Two seconds after the shortened gap's end, wherever the one before went out.
        {false, kT + 36007 * kSecond, 17 * kSecond + 100, true, 17 * kSecond, 0, false},
        // The year 9999 after 2023: shortened as well, with no overflow on the way.
        {false, buscapture::kLatestTimeMicros, 17 * kSecond + 200, true, 27 * kSecond + 100,
         buscapture::kLatestTimeMicros - kT - 36007 * kSecond, false},
    };
    play(pacing, events, sizeof events / sizeof events[0]);
}

TEST(EvmreplayPacing, TimesOutOfRangeGoAtOnceAndAnchorNothing) {
    Pacing pacing(1000.0, 3600 * kSecond);
    const Event events[] = {
        {false, buscapture::kTimeOutOfRange, 100, false, 0, 0, true},  // before any anchor
        {false, kT, 200, false, 0, 0, false},                          // the anchor
        {false, buscapture::kTimeOutOfRange, 300, false, 0, 0, true},
        {false, kT + 1000 * kSecond, 1000400, true, 1000200, 0, false},  // 1000 s / 1000
        // A message waited for whose time is out of range: the next goes at once and anchors.
        {true, buscapture::kTimeOutOfRange, 2000000, false, 0, 0, false},
        {false, kT + 1001 * kSecond, 2000100, false, 0, 0, false},
        {false, kT + 1002 * kSecond, 2001100, true, 2001100, 0, false},
        // One in range: the spacing counts from its arrival.
        {true, kT + 2000 * kSecond, 3000000, false, 0, 0, false},
        {false, kT + 2003 * kSecond, 3003000, true, 3003000, 0, false},
    };
    play(pacing, events, sizeof events / sizeof events[0]);
}

// The slowest speed and the longest bound: a pause planned a thousand times longer than ten
// thousand years is cut to what a long long holds, never converted out of range.
TEST(EvmreplayPacing, TheLongestPausesStayWithinALongLong) {
    Pacing pacing(0.001, static_cast<long long>(evmreplay::kMaxMaxGapSeconds) * kSecond);
    pacing.published(0, 0);
    const Pacing::Pause pause = pacing.before(buscapture::kLatestTimeMicros);
    EXPECT_TRUE(pause.timed);
    EXPECT_EQ(static_cast<long long>(evmreplay::kMaxMaxGapSeconds) * kSecond * 1000, pause.until);
    EXPECT_EQ(buscapture::kLatestTimeMicros, pause.shortened);
    EXPECT_LT(pause.until, LLONG_MAX / 2);

    Pacing unbounded(0.001, LLONG_MAX);
    unbounded.published(0, 0);
    EXPECT_EQ(1000000000000000000LL, unbounded.before(buscapture::kLatestTimeMicros).until);
}

TEST(EvmreplayPacing, TheDefaultBoundIsAnHour) {
    EXPECT_EQ(3600u, evmreplay::Options().maxGapSeconds);
}

}  // namespace
