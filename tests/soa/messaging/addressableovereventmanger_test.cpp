// Addresses, receiving event identifiers and classes, the framework range, and the reports of
// the two computations.
#include "soa/messaging/addressableovereventmanger.h"

#include <gtest/gtest.h>

#include "support/frameworkfixture.h"
#include "support/messagingtest.h"

using namespace soa::messaging;
using messagingtest::countAllReports;
using messagingtest::countReports;

namespace {

// Adds nothing to the messaging fixture; it gives these tests their suite name and the capture
// that the report counts read.
class AddressTest : public messagingtest::MessagingTest {};

// Reports carry the qualified name of the function that raised them. Counting by name tells the
// identifier computation from the class computation.
const char kIdFunction[] = "soa::messaging::createReceivingEventIdForAddressGroupId";
const char kClassFunction[] = "soa::messaging::createReceivingEventClassIdForAddressGroupId";

// The identifier is 100000 + 1000 * group and the class is 100 + group. A result out of range is
// reported but still returned, so callers have to check the group themselves.
TEST_F(AddressTest, ReceivingIdentifiersOfGroupsAndTheirReports) {
    struct Case {
        DWORD groupId;
        EventId eventId;
        const char* idReport;  // null: none
        EventClassId classId;
        const char* classReport;
    } cases[] = {
        {0, 100000, nullptr, 100, nullptr},
        {4, 104000, nullptr, 104, nullptr},
        {7, 107000, nullptr, 107, nullptr},
        {30, 130000, nullptr, 130, nullptr},
        {31, 131000, "eventId < EVM_KQ_FRAMEWORK_END", 131,
         "eventClassId <= ( EVM_KQ_FRAMEWORK_END / 1000 )"},
        {0xFFFF, 65635000u, "eventId < EVM_KQ_FRAMEWORK_END", 65635,
         "eventClassId <= ( EVM_KQ_FRAMEWORK_END / 1000 )"},
        // The sums wrap around 2^32 and land below the framework range.
        {0xFFFFFFFFu, 99000, "eventId >= EVM_KQ_FRAMEWORK_BEGIN", 99,
         "eventClassId >= ( EVM_KQ_FRAMEWORK_BEGIN / 1000 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupId);
        capture.clear();
        EXPECT_EQ(c.eventId, createReceivingEventIdForAddressGroupId(c.groupId));
        if (c.idReport) {
            EXPECT_EQ(1, countReports(capture, c.idReport, kIdFunction));
            EXPECT_EQ(1, countAllReports(capture));
        } else {
            EXPECT_EQ(0, countAllReports(capture));
        }
        // Each function must raise its own report, so the identifier's report is dropped before
        // the class is computed.
        capture.clear();
        // The class bound is inclusive, yet 131 is reported: the integer division in the condition
        // gives 130, the class of the last group, 30.
        EXPECT_EQ(c.classId, createReceivingEventClassIdForAddressGroupId(c.groupId));
        if (c.classReport) {
            EXPECT_EQ(1, countReports(capture, c.classReport, kClassFunction));
            EXPECT_EQ(1, countAllReports(capture));
        } else {
            EXPECT_EQ(0, countAllReports(capture));
        }
    }
}

// The computation lives in the header, so its reports name the header's path and not the file of
// the caller.
TEST_F(AddressTest, ReportNamesTheHeaderFile) {
    // Group 31 is the first one past the range, used here just to provoke a report.
    createReceivingEventIdForAddressGroupId(31);
    EXPECT_TRUE(messagingtest::reportNamesFile(
        capture, "oak/inc/soa/messaging/addressableovereventmanger.h"));
}

// The range runs from 100000 to 130999, the identifiers of groups 0 to 30. Asking about an
// identifier outside it is a plain question and raises no report.
TEST_F(AddressTest, FrameworkRange) {
    struct Case {
        EventId eventId;
        bool framework;
    } cases[] = {{0, false},     {99999, false},  {100000, true},  {104000, true},
                 {130999, true}, {131000, false}, {166001, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventId);
        EXPECT_EQ(c.framework, isFrameworkEventId(c.eventId));
    }
    // The capture is not cleared in the loop, so this covers the whole table.
    EXPECT_EQ(0, countAllReports(capture));
}

// An address holds the group in its upper and the peer in its lower 16 bits. Peer 0 is refused,
// and so is group 0, except for 0xFFFF, the multicast peer without a group. Group 30 (0x1E0001) is
// the last accepted one.
TEST_F(AddressTest, AddressValidity) {
    struct Case {
        Address address;
        bool valid;
        int reports;  // "eventId < EVM_KQ_FRAMEWORK_END" raised by the check itself
    } cases[] = {
        {0, false, 0},       {0xFFFF, true, 0},    {0x1, false, 0},         {0x70000, false, 0},
        {0x70009, true, 0},  {0x40001, true, 0},   {0x7FFFF, true, 0},      {0x70100, true, 0},
        {0x1E0001, true, 0}, {0x1F0001, false, 1}, {0xFFFF0001u, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        capture.clear();
        EXPECT_EQ(c.valid, isValidAddress(c.address));
        // The check computes the group's event identifier to test its range, so an address with
        // group 31 or above leaves a report besides the answer false.
        EXPECT_EQ(c.reports, countReports(capture, "eventId < EVM_KQ_FRAMEWORK_END", kIdFunction));
        EXPECT_EQ(c.reports, countAllReports(capture));
    }
}

TEST_F(AddressTest, GroupValidity) {
    // Group 0 is refused without a report, because its identifier 100000 is itself in range.
    EXPECT_FALSE(isValidGroupId(0));
    EXPECT_TRUE(isValidGroupId(1));
    EXPECT_TRUE(isValidGroupId(30));
    EXPECT_EQ(0, countAllReports(capture));
    EXPECT_FALSE(isValidGroupId(31));
    // Group 31 goes through the identifier computation, which reports 131000.
    EXPECT_EQ(1, countReports(capture, "eventId < EVM_KQ_FRAMEWORK_END", kIdFunction));
}

TEST_F(AddressTest, GroupPeerAndMulticast) {
    EXPECT_EQ(7u, getAddressGroupId(0x70009));
    EXPECT_EQ(9u, getAddressPeerId(0x70009));
    // The top group must come back as 0xFFFF, with no sign bits carried down by the shift.
    EXPECT_EQ(0xFFFFu, getAddressGroupId(0xFFFF0000u));
    // Multicast means that all 16 peer bits are set. 0x700FF has just the low eight set and is an
    // ordinary peer.
    EXPECT_TRUE(isAddressMulticast(0x7FFFF));
    EXPECT_FALSE(isAddressMulticast(0x700FF));
    EXPECT_TRUE(isAddressMulticast(0xFFFF));
}

}  // namespace
