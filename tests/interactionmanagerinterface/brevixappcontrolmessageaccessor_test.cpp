// BrevixAppControlMessageAccessor and the texts of its two enumerations: the names of every
// value, and for a value outside its type the "error!" text with its error record and report,
// the reason's before the control's.
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"

#include <gtest/gtest.h>

#include "brevixpayloadbuilder.h"
#include "brevixtypes/brevixappcontrolreason.h"
#include "core/util/log.h"
#include "support/frameworkfixture.h"

namespace {

using brevixtest::Payload;
using testsupport::W;

// Adds to the framework fixture a way to go from three raw field values to the accessor's printed
// text; the events are read from the fixture's capture.
class BrevixAppControlTest : public testsupport::FrameworkTest {
protected:
    // The fields are unsigned here because the payload takes them as 32-bit words, in the order
    // appControl, appId, reason. Values outside the enumerations can thus be put into a message as
    // well.
    std::string text(uint32_t appControl, uint32_t appId, uint32_t reason) {
        BrevixAppControlMessageAccessor accessor(brevixtest::received(
            brevixtest::frameworkMessage(BrevixAppControlMessageAccessor::PAYLOAD_ID,
                                         Payload().u32(appControl).u32(appId).u32(reason))));
        return testsupport::toUtf8(accessor.toString().getString());
    }
};

// The paths as the reports print them. The reason's toString reports from a header and the
// control's from the accessor's source file, so moving either function changes the expected text.
const char kReasonFile[] = "sdk/inc/brevixtypes/brevixappcontrolreason.h";
const char kControlFile[] =
    "oak/src/interactionmanagerinterface/brevixappcontrolmessageaccessor.cpp";

// Covers the three values from 15200 to 15202; their neighbours on both sides are in the test of
// invalid values below.
TEST_F(BrevixAppControlTest, AppControlTypeTexts) {
    const struct {
        int value;
        const char16_t* text;
    } cases[] = {{15200, u"Invalid"}, {15201, u"StartApp"}, {15202, u"ExitApp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(W(c.text), W(toString(static_cast<AppControlType>(c.value)).getString()));
    }
    // A known value must leave neither an error record nor a report behind, and this is checked
    // once for all the values above.
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

// The ten reasons run without a gap from 16200 to 16209, so 16210 is the first value past them.
TEST_F(BrevixAppControlTest, AppControlReasonTexts) {
    const struct {
        int value;
        const char16_t* text;
    } cases[] = {{16200, u"Invalid"},      {16201, u"BasedOnBus"}, {16202, u"PrimaryStereo"},
                 {16203, u"UNNAS"},        {16204, u"AUX"},        {16205, u"MHK"},
                 {16206, u"SourceToggle"}, {16207, u"VCA"},        {16208, u"Menu"},
                 {16209, u"StealFocus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(W(c.text), W(toString(static_cast<AppControlReason>(c.value)).getString()));
    }
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

TEST_F(BrevixAppControlTest, ValuesOutsideTheTypesGiveErrorWithRecordAndReport) {
    const struct {
        const char* name;
        // Chooses the toString overload: true casts the value to AppControlReason, false to
        // AppControlType.
        bool reason;
        int value;
        // The expected record has the function's name directly before "invalid", with no space
        // between, and ends with the value as a signed decimal, as the -1 case shows.
        const char* line;
        const char* file;
    } cases[] = {
        {"control one past", false, 15203, "toStringinvalid AppControlType=15203", kControlFile},
        {"control one before", false, 15199, "toStringinvalid AppControlType=15199", kControlFile},
        {"control negative", false, -1, "toStringinvalid AppControlType=-1", kControlFile},
        {"reason one past", true, 16210, "toStringinvalid AppControlReason=16210", kReasonFile},
        {"reason zero", true, 0, "toStringinvalid AppControlReason=0", kReasonFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly two events, so those of the case before it have to go first.
        capture.clear();
        const core::CStringW text = c.reason ? toString(static_cast<AppControlReason>(c.value))
                                             : toString(static_cast<AppControlType>(c.value));
        EXPECT_EQ(W(u"error!"), W(text.getString()));
        // The order counts: the error record comes first, then the report of the failed assertion
        // with the file it came from.
        EXPECT_EQ((std::vector<std::string>{
                      c.line, std::string("ASSERT 'false' in 'toString' (") + c.file + ")"}),
                  brevixtest::events(capture));
    }
}

TEST_F(BrevixAppControlTest, WithoutTheErrorLevelOnlyTheReportIsWritten) {
    // Only the error bit is cleared and the other levels stay as they were. The record depends on
    // this bit; the returned text and the report do not.
    core::log::defaultLogger().m_flags &= ~core::log::LOG_LEVEL_ERROR;
    EXPECT_EQ(W(u"error!"), W(toString(static_cast<AppControlType>(15203)).getString()));
    EXPECT_EQ((std::vector<std::string>{std::string("ASSERT 'false' in 'toString' (") +
                                        kControlFile + ")"}),
              brevixtest::events(capture));
}

TEST_F(BrevixAppControlTest, TextFormAndGetters) {
    // The three fields have different values, each valid for its place, so a getter that read the
    // wrong field would show.
    BrevixAppControlMessageAccessor accessor(brevixtest::received(brevixtest::frameworkMessage(
        BrevixAppControlMessageAccessor::PAYLOAD_ID, Payload().u32(15201).u32(7).u32(16209))));
    EXPECT_TRUE(accessor.isValid());
    EXPECT_EQ(0x70066u, accessor.getTypeId());
    EXPECT_EQ(APP_CONTROL_START_APP, accessor.getAppControl());
    EXPECT_EQ(7, accessor.getAppId());
    EXPECT_EQ(APP_CONTROL_REASON_STEAL_FOCUS, accessor.getAppControlReason());
    // The labels are not uniform: appControl and appId are followed by a colon and a space,
    // appControlReason by an equals sign.
    EXPECT_EQ(W(u"BrevixAppControl: appControl: StartApp, appId: 7, appControlReason=StealFocus"),
              W(accessor.toString().getString()));
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

// The cast puts -5 into the message as 4294967291, and the accessor has to read the same 32 bits
// back as a signed number.
TEST_F(BrevixAppControlTest, NegativeAppIdPrintsSigned) {
    EXPECT_EQ("BrevixAppControl: appControl: Invalid, appId: -5, appControlReason=Invalid",
              text(15200, static_cast<uint32_t>(-5), 16200));
}

// The printed text has the control before the reason, but the events come the other way round. The
// order in which the two texts are made is therefore fixed too: a change to toString that keeps
// its result can still fail here.
TEST_F(BrevixAppControlTest, BothFieldsOutsideTheirTypesReportTheReasonFirst) {
    EXPECT_EQ("BrevixAppControl: appControl: error!, appId: 1, appControlReason=error!",
              text(15203, 1, 16210));
    // Each invalid field gives its own pair of record and report, and the reason's pair is
    // complete before the control's begins.
    EXPECT_EQ((std::vector<std::string>{
                  "toStringinvalid AppControlReason=16210",
                  std::string("ASSERT 'false' in 'toString' (") + kReasonFile + ")",
                  "toStringinvalid AppControlType=15203",
                  std::string("ASSERT 'false' in 'toString' (") + kControlFile + ")"}),
              brevixtest::events(capture));
}

}  // namespace
