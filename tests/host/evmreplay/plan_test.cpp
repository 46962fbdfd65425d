// The replay's two readings (host/evmreplay/plan.h): the survey counts what goes out and
// follows only the classes waited for before the last message published, with no more than one
// read queue can subscribe to; the replay gives each message its step again, with the ordinals
// of the messages waited for, and ends after the last one published; the survey counts the
// messages of each followed class (what a later pass of --loop waits for more); --from and
// --to by time count from the first time in range and leave out a time out of range, by number
// they do not look at times.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "buscapture/capturefile.h"
#include "buscapture/capturetime.h"
#include "options.h"
#include "plan.h"
#include "platform/host_evm.h"

namespace {

// The first four bytes are the event identifier, least significant first, made as class times
// 1000: class 107 gives 107000, 0x0001A1F8, so the bytes are F8 A1 01 00. No header or payload
// follows, so these tests rest on the identifier, the stamp and the order of the messages alone.
buscapture::Message of(uint32_t eventClass) {
    buscapture::Message message;
    const uint32_t id = eventClass * 1000;
    message.bytes = {static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
                     static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
    return message;
}

// The classes given here are the ones published; with follow on, messages of other classes become
// what the replay waits for.
evmreplay::Options following(std::vector<uint32_t> classes) {
    evmreplay::Options options;
    options.follow = true;
    options.classes = classes;
    return options;
}

TEST(EvmreplayPlan, TheSurveyFollowsWhatComesBeforeTheLastMessagePublished) {
    const evmreplay::Options options = following({104});
    // Messages 2 and 5 are of class 104 and are published. 107 and 108 come before message 5 and
    // are followed; 109 and 110 come after it.
    const uint32_t capture[] = {107, 104, 108, 107, 104, 109, 110};
    evmreplay::Survey survey(options);
    for (uint32_t eventClass : capture) survey.take(of(eventClass));
    EXPECT_EQ(2u, survey.toPublish());
    // Messages are numbered from 1, so the second 104 is number 5.
    EXPECT_EQ(5u, survey.lastPublished());
    EXPECT_EQ((std::set<uint32_t>{107, 108}), survey.followed());
    EXPECT_FALSE(survey.tooManyClasses());

    // The replay is made from a survey that has already taken the whole capture, since the last
    // message to publish is not known before that.
    evmreplay::Replay replay(options, survey);
    // A waited message carries its ordinal within its own class: the first 107 and the first 108
    // both have 1, the second 107 has 2. A published message has ordinal 0.
    const struct {
        bool step;
        bool publish;
        unsigned long long ordinal;
    } expected[] = {
        {true, false, 1}, {true, true, 0}, {true, false, 1}, {true, false, 2}, {true, true, 0}};
    size_t read = 0;
    for (uint32_t eventClass : capture) {
        // The end is asked for before a message is handed over, so 109 and 110 never reach next().
        if (replay.done()) break;
        SCOPED_TRACE("message " + std::to_string(read + 1));
        evmreplay::Step step;
        // Without this stop a replay that fails to end after five messages would index past the
        // table.
        ASSERT_LT(read, sizeof expected / sizeof expected[0]);
        EXPECT_EQ(expected[read].step, replay.next(of(eventClass), &step));
        EXPECT_EQ(read + 1, step.number);
        EXPECT_EQ(eventClass, step.eventClass);
        EXPECT_EQ(expected[read].publish, step.publish);
        EXPECT_EQ(expected[read].ordinal, step.ordinal);
        ++read;
    }
    EXPECT_EQ(5u, read);
}

TEST(EvmreplayPlan, TheSurveyCountsTheMessagesOfEachFollowedClassBeforeTheLastPublished) {
    const evmreplay::Options options = following({104});
    const uint32_t capture[] = {107, 104, 108, 107, 104, 109, 107, 110};
    evmreplay::Survey survey(options);
    for (uint32_t eventClass : capture) survey.take(of(eventClass));
    // Class 107 comes as messages 1, 4 and 7, but message 5 is the last one published, so two of
    // them count. 104 is published and not waited for, so its count is 0.
    const struct {
        uint32_t eventClass;
        unsigned long long waits;
    } cases[] = {{107, 2}, {108, 1}, {109, 0}, {110, 0}, {104, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eventClass);
        EXPECT_EQ(c.waits, survey.waits(c.eventClass));
    }
}

TEST(EvmreplayPlan, FromAndToByTimeLeaveOutTimesOutOfRangeAndByNumberKeepThem) {
    const long long t = 1700000000LL * 1000000;
    // In message numbers, 1 and 4 have no usable time and 2, 3, 5 and 6 lie one second apart, in
    // microseconds.
    const long long stamps[] = {buscapture::kTimeOutOfRange, t,           t + 1000000,
                                buscapture::kTimeOutOfRange, t + 2000000, t + 3000000};
    // The value is an offset from the first time in range, not a time of day: 1000000 means t +
    // 1000000 here, which is message 3.
    const auto at = [](long long micros) {
        evmreplay::CapturePoint point;
        point.kind = evmreplay::CapturePoint::atTime;
        point.micros = micros;
        return point;
    };
    // A message number as the capture counts them, from 1, with both ends of a range included.
    const auto number = [](unsigned long long n) {
        evmreplay::CapturePoint point;
        point.kind = evmreplay::CapturePoint::atNumber;
        point.number = n;
        return point;
    };
    const evmreplay::CapturePoint oneSecond = at(1000000), twoSeconds = at(2000000);
    const evmreplay::CapturePoint first = number(1), fourth = number(4);
    // By time, one to two seconds takes in messages 3 and 5; message 4 stands between them but is
    // left out for want of a time. A default CapturePoint as the end leaves the range open, which
    // adds message 6. By number, 1 and 4 are kept although their stamps are out of range.
    const struct {
        const char* name;
        evmreplay::CapturePoint from;
        evmreplay::CapturePoint to;
        std::vector<size_t> published;
    } cases[] = {
        {"by time", oneSecond, twoSeconds, {3, 5}},
        {"from a time", oneSecond, evmreplay::CapturePoint(), {3, 5, 6}},
        {"by number", first, fourth, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No class is named in these options, and the messages of class 104 are still expected to
        // be published, so the range alone decides.
        evmreplay::Options options;
        options.from = c.from;
        options.to = c.to;
        evmreplay::Survey survey(options);
        for (long long stamp : stamps) {
            buscapture::Message message = of(104);
            message.stampMicros = stamp;
            survey.take(message);
        }
        EXPECT_EQ(c.published.size(), survey.toPublish());
        evmreplay::Replay replay(options, survey);
        std::vector<size_t> published;
        // The replay gets the same stamps in the same order as the survey did, because its numbers
        // have to agree with those the survey counted.
        for (long long stamp : stamps) {
            if (replay.done()) break;
            buscapture::Message message = of(104);
            message.stampMicros = stamp;
            evmreplay::Step step;
            // A step is looked at only when next() returned true.
            if (replay.next(message, &step) && step.publish) published.push_back(step.number);
        }
        EXPECT_EQ(c.published, published);
    }
}

TEST(EvmreplayPlan, CountEndsWhatIsPublishedAndTheOthersAreLeftOutWithoutFollow) {
    evmreplay::Options options;
    options.classes = {104};
    // The count is used up by messages 1 and 3. Message 4 is of class 104 too but is past the
    // count, so the last published is 3.
    options.count = 2;
    evmreplay::Survey survey(options);
    for (uint32_t eventClass : {104u, 107u, 104u, 104u, 107u}) survey.take(of(eventClass));
    EXPECT_EQ(2u, survey.toPublish());
    EXPECT_EQ(3u, survey.lastPublished());
    EXPECT_TRUE(survey.complete());
    // A 107 stands before the last message published, yet nothing is followed, as follow is left
    // at its default here.
    EXPECT_TRUE(survey.followed().empty());
}

TEST(EvmreplayPlan, MoreClassesThanAQueueFollowsAreFoundWithoutKeepingThemAll) {
    const evmreplay::Options options = following({104});
    // Fifty more than one queue can subscribe to, so that a set that kept growing past the limit
    // would show.
    const uint32_t many = platform::kMaxClassesPerQueue + 50;
    {
        // Classes after the last message published are not followed, however many.
        evmreplay::Survey survey(options);
        survey.take(of(104));
        for (uint32_t i = 0; i < many; ++i) survey.take(of(200 + i));
        EXPECT_FALSE(survey.tooManyClasses());
        EXPECT_TRUE(survey.followed().empty());
    }
    {
        evmreplay::Survey survey(options);
        // Identifiers from 200 up give a new class each time and stay clear of the published 104.
        for (uint32_t i = 0; i < many; ++i) survey.take(of(200 + i));
        survey.take(of(104));
        EXPECT_TRUE(survey.tooManyClasses());
        // One class over the limit is enough to know that there are too many, so the set may hold
        // at most that one extra.
        EXPECT_LE(survey.followed().size(), platform::kMaxClassesPerQueue + 1u);
    }
    {
        evmreplay::Survey survey(options);
        // Exactly the limit still fits: the refusal begins with the next class.
        for (uint32_t i = 0; i < platform::kMaxClassesPerQueue; ++i) survey.take(of(200 + i));
        survey.take(of(104));
        EXPECT_FALSE(survey.tooManyClasses());
        EXPECT_EQ(platform::kMaxClassesPerQueue, survey.followed().size());
    }
}

}  // namespace
