// The sequence words of the sender's provider and the reports of its constructor.
#include "soa/messaging/messagemetadataproviderbase.h"

#include <gtest/gtest.h>

#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"

using namespace soa::messaging;
using messagingtest::countAllReports;
using messagingtest::countReports;

namespace {

// Checks how the sender's provider builds its sequence words and which reports the provider
// constructors raise. A word holds the low byte of the group, the low byte of the peer and a
// 16-bit counter whose first value is 1. The tests construct a provider, compare the words it
// hands out and count the reports the fixture's capture collected. The name below is the function
// that the base provider's reports must carry.
const char kConstructor[] =
    "soa::messaging::MessageMetaDataProviderBase::MessageMetaDataProviderBase";

class ProviderTest : public messagingtest::MessagingTest {};

// An address has its peer in the low 16 bits and its group above them: 0x4FFFF is group 4, peer
// 0xFFFF, which gives 0x04FF0001. The last two rows do not fit a byte and are reported, yet still
// give words: peer 0x100 is cut to 00 and group 0x104 to 04.
TEST_F(ProviderTest, SequenceWordsCarryGroupPeerAndCounter) {
    struct Case {
        Address source;
        DWORD first;
        DWORD second;
        const char* report;  // null: none
    } cases[] = {
        {0x40001, 0x04010001u, 0x04010002u, nullptr},
        {0x4FFFF, 0x04FF0001u, 0x04FF0002u, nullptr},
        {0xFF00FF, 0xFFFF0001u, 0xFFFF0002u, nullptr},
        {0x40100, 0x04000001u, 0x04000002u,
         "getAddressPeerId(m_sourceAddress) <= 255 || isAddressMulticast(m_sourceAddress)"},
        {0x1040001, 0x04010001u, 0x04010002u, "getAddressGroupId(m_sourceAddress) <= 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source);
        // The capture lives for the whole test, so without this a row would also count the reports
        // of the rows before it.
        capture.clear();
        MessageMetaDataProviderBase provider(c.source);
        if (c.report) {
            EXPECT_EQ(1, countReports(capture, c.report, kConstructor)) << capture.all();
            EXPECT_EQ(1, countAllReports(capture));
        } else {
            EXPECT_EQ(0, countAllReports(capture));
        }
        EXPECT_EQ(c.source, provider.getSourceAddress());
        EXPECT_EQ(0u, provider.getDestinationAddress());
        EXPECT_EQ(0u, provider.getPriority());
        EXPECT_EQ(c.first, provider.nextSequence());
        EXPECT_EQ(c.second, provider.nextSequence());
    }
}

TEST_F(ProviderTest, CounterWrapsToZero) {
    MessageMetaDataProviderBase provider(0x40001);
    DWORD word = 0;
    // These 65535 calls take the counter from 1 to 0xFFFF; the next one must give 0 without a
    // carry into the peer byte.
    for (int i = 0; i < 0xFFFF; ++i) word = provider.nextSequence();
    EXPECT_EQ(0x0401FFFFu, word);
    EXPECT_EQ(0x04010000u, provider.nextSequence());
    EXPECT_EQ(0x04010001u, provider.nextSequence());
}

TEST_F(ProviderTest, DestinationProvidersShareTheBaseCounter) {
    MessageMetaDataProviderBase base(0x40001);
    MessageMetaDataProviderDestination toIm(base, 0x70009);
    MessageMetaDataProviderDestination toOther(base, 0x50002);
    EXPECT_EQ(0x70009u, toIm.getDestinationAddress());
    EXPECT_EQ(0x40001u, toIm.getSourceAddress());
    EXPECT_EQ(0u, toIm.getPriority());
    // A counter per destination would give 0x04010001 twice here.
    EXPECT_EQ(0x04010001u, toIm.nextSequence());
    EXPECT_EQ(0x04010002u, toOther.nextSequence());
    EXPECT_EQ(0x04010003u, base.nextSequence());
    EXPECT_EQ(0x04010004u, toIm.nextSequence());
    EXPECT_EQ(0, countAllReports(capture));
}

// A wrapped provider whose priority is out of range.
class PriorityProvider : public IMessageMetaDataProvider {
public:
    explicit PriorityProvider(DWORD priority) : priority_(priority) {}
    Address getDestinationAddress() override { return 0; }
    Address getSourceAddress() override { return 0x40001; }
    DWORD getPriority() override { return priority_; }
    DWORD nextSequence() override { return 0; }

private:
    DWORD priority_;
};

// The bound itself is excluded: 3 passes and 4 is reported. The report does not change the value,
// which getPriority still returns.
TEST_F(ProviderTest, DestinationProviderReportsAPriorityOutOfRange) {
    PriorityProvider three(3);
    MessageMetaDataProviderDestination fine(three, 0x70009);
    EXPECT_EQ(0, countAllReports(capture));
    PriorityProvider four(4);
    MessageMetaDataProviderDestination reported(four, 0x70009);
    EXPECT_EQ(1, countReports(capture, "m_priority < PRIORITY_COUNT",
                              "soa::messaging::MessageMetaDataProviderDestination::"
                              "MessageMetaDataProviderDestination"));
    EXPECT_EQ(4u, reported.getPriority());
}

}  // namespace
