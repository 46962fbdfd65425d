// Each record of the notification sequence is written at its own level: with only one level of
// the default logger on, exactly that level's records appear, and only error records clear
// LOG_FLUSHED. A record moved to another level changes one of these lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/log.h"
#include "notifyuserfixture.h"
#include "tovrel/tovrelhelper.h"

namespace notifyusertest {
namespace {

const unsigned int kLevels =
    core::log::LOG_LEVEL_TRACE | core::log::LOG_LEVEL_INFO | core::log::LOG_LEVEL_ERROR;

class NotifyUserLevelsTest : public NotifyUserTest {
protected:
    // Runs the sequence with only `level` on and returns its own records (those of the parts it
    // calls are left out), with whether LOG_FLUSHED was still set afterwards.
    std::vector<std::string> run(unsigned int level, void (NotifyUserLevelsTest::*script)(),
                                 bool* flushedAfter) {
        core::log::logger& orvolog = core::log::defaultLogger();
        const unsigned int saved = orvolog.m_flags;
        orvolog.m_flags = (saved & ~kLevels) | level | core::log::LOG_FLUSHED;
        capture.clear();
        (this->*script)();
        TovrelHelper::notifyUser();
        *flushedAfter = (orvolog.m_flags & core::log::LOG_FLUSHED) != 0;
        orvolog.m_flags = saved;
        return linesStartingWith(NU);
    }

public:
    // A message whose header disagrees with the bytes read, another kind, then the grant.
    void grantAfterAMismatchAndAnotherKind() {
        Delivery mismatch;
        mismatch.bytes = resultMessage(76247);
        mismatch.reportedBytesRead = 40;
        bus.deliver(mismatch);
        bus.deliver(frameworkMessage(0x7007a00, {1}));
        bus.deliver(resultMessage(76247));
    }
    void refusal() { bus.deliver(resultMessage(1)); }
};

TEST_F(NotifyUserLevelsTest, EachRecordIsWrittenAtItsOwnLevel) {
    const std::vector<std::string> grantTrace = {NU "entering...", NU "leaving..."};
    const std::vector<std::string> grantInfo = {
        NU "VrResourceControlMessage accessor send!",
        NU "Reading next message...",
        NU "Read message successful",
        NU "Reading next message...",
        NU "Read message successful",
        NU "MSG",
        NU "Reading next message...",
        NU "Read message successful",
        NU "MSG",
        NU "recieved VrResourceResultMessageAccessor",
        NU "VR bus acquired successfully!",
        NU "VR bus release request send successfully",
    };
    const std::vector<std::string> grantError = {
        NU "message size mis-match, msg->Size = 44, bytesRead = 40!"};
    const std::vector<std::string> refusalError = {NU "acquiring the VR bus failed!"};

    const struct {
        const char* name;
        void (NotifyUserLevelsTest::*script)();
        unsigned int level;
        std::vector<std::string> records;
        bool flushedAfter;
    } cases[] = {
        {"grant, trace", &NotifyUserLevelsTest::grantAfterAMismatchAndAnotherKind,
         core::log::LOG_LEVEL_TRACE, grantTrace, true},
        {"grant, info", &NotifyUserLevelsTest::grantAfterAMismatchAndAnotherKind,
         core::log::LOG_LEVEL_INFO, grantInfo, true},
        {"grant, error", &NotifyUserLevelsTest::grantAfterAMismatchAndAnotherKind,
         core::log::LOG_LEVEL_ERROR, grantError, false},
        {"refusal, error", &NotifyUserLevelsTest::refusal, core::log::LOG_LEVEL_ERROR, refusalError,
         false},
        {"refusal, info",
         &NotifyUserLevelsTest::refusal,
         core::log::LOG_LEVEL_INFO,
         {NU "VrResourceControlMessage accessor send!", NU "Reading next message...",
          NU "Read message successful", NU "MSG", NU "recieved VrResourceResultMessageAccessor"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool flushedAfter = false;
        EXPECT_EQ(c.records, run(c.level, c.script, &flushedAfter));
        EXPECT_EQ(c.flushedAfter, flushedAfter);
    }
}

}  // namespace
}  // namespace notifyusertest
