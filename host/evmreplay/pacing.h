// When each message of a replay goes out: the capture's spacing from an anchor (the first message
// published, or the arrival of the last message waited for) divided by --speed. A recorded gap
// between two steps that is longer than --max-gap is shortened to it: the spacing then counts
// from the step before the gap, as though the capture had been recorded so. Times are
// microseconds, the capture's (since the epoch) and the monotonic clock's; the pacing reads no
// clock itself.
#pragma once

namespace evmreplay {

class Pacing {
public:
    Pacing(double speed, long long maxGapMicros) : m_speed(speed), m_maxGap(maxGapMicros) {}

    struct Pause {
        bool timed = false;       // false: at once (the first message, or no usable time)
        bool outOfRange = false;  // the message's time is out of range
        long long until = 0;      // when timed: the monotonic time to publish at
        long long shortened = 0;  // the recorded gap before it when longer than --max-gap; else 0
    };

    // Before the message stamped `stamp` goes out; published() follows once it has.
    Pause before(long long stamp);
    // The message stamped `stamp` went out at monotonic time `now` (the first one anchors).
    void published(long long stamp, long long now);
    // A message waited for, stamped `stamp`, arrived at `now`: the spacing counts from it.
    void arrived(long long stamp, long long now);

private:
    void anchor(long long stamp, long long now);

    double m_speed;
    long long m_maxGap;
    bool m_anchored = false;
    long long m_anchorStamp = 0;  // a capture time and the monotonic time that stands for it
    long long m_anchorReal = 0;
    long long m_previous = 0;      // the capture time of the last step with one in range
    long long m_previousReal = 0;  // and when that step went out or arrived
};

}  // namespace evmreplay
