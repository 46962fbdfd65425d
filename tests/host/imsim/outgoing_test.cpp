// The bytes imsim sends: the noise and malformed messages of its flags exactly as they always
// were, and the messages of a scenario's send entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rawmessage.h"
#include "outgoing.h"
#include "platform/littleendian.h"
#include "scenarioparse.h"

namespace {

const uint32_t kRequester = 0x30005;

std::vector<uint8_t> framework(uint32_t sequence, uint32_t payloadId,
                               const std::vector<uint8_t>& payload) {
    return hostutil::buildFrameworkMessage(kRequester, 0x70009, 3, sequence, payloadId, payload);
}

TEST(OutgoingTest, TheFlagsNoiseAndMalformedMessagesAreTheBytesTheyAlwaysWere) {
    const imsim::Scenario scenario = [] {
        imsim::AnswerFlags flags;
        flags.noise = 3;
        flags.malformed = 5;
        return imsim::scenarioOfFlags(flags);
    }();
    const imsim::Outgoing& noise = scenario.steps[0].sends[0];
    const imsim::Outgoing& malformed = scenario.steps[0].sends[1];
    const std::vector<uint8_t> grant = {0xD7, 0x29, 0x01, 0, 67, 0, 0, 0};
    std::vector<uint8_t> wrongMagic = framework(5, 0x7007000, grant);
    wrongMagic.back() ^= 0xFF;
    std::vector<uint8_t> shortBlock(20, 0);
    platform::le::write32(shortBlock.data() + 0, 103000);
    platform::le::write32(shortBlock.data() + 8, 8);
    platform::le::write32(shortBlock.data() + 12, kRequester);
    platform::le::write32(shortBlock.data() + 16, 0xCAFED00Du);
    std::vector<uint8_t> badSize = framework(7, 0x7007000, grant);
    platform::le::write32(badSize.data() + 8, 0xFFFFFFF0u);
    const struct {
        const imsim::Outgoing* entry;
        unsigned long index;
        std::vector<uint8_t> bytes;
        uint32_t sequenceAfter;
        const char* what;
    } cases[] = {
        {&noise, 0, framework(2, 0x7007a00, {1}), 2, "noise: VR session status"},
        {&noise, 1, framework(3, 0x7007400, {7, 0, 0, 0}), 3, "noise: phone device ready"},
        {&noise, 2, framework(4, 0x7007a00, {1}), 4, "noise: VR session status"},
        {&malformed, 0, wrongMagic, 5, "malformed: wrong magic word"},
        {&malformed, 1, framework(6, 0x7007a00, {}), 6, "malformed: too short for its class"},
        // No cookie, so no sequence number of its own.
        {&malformed, 2, shortBlock, 6, "malformed: shorter than the addressing block"},
        {&malformed, 3, badSize, 7, "malformed: header size the bus refuses"},
        {&malformed, 4, framework(8, 0x7007000, grant), 8, "malformed: wrong magic word"},
    };
    uint32_t sequence = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + (" #" + std::to_string(c.index)));
        std::string what;
        std::vector<uint8_t> bytes =
            imsim::outgoingBytes(*c.entry, c.index, kRequester, &sequence, &what);
        if (c.index == 4) bytes.back() ^= 0xFF;  // the wrong magic word again, turned back
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(sequence, c.sequenceAfter);
        EXPECT_EQ(what, c.what);
    }
}

TEST(OutgoingTest, ASendEntryBuildsItsKindAndItsMalformationsOfThatKind) {
    imsim::Scenario scenario;
    imsim::ScenarioError error;
    ASSERT_TRUE(imsim::parseScenario(
        "[[step]]\non = \"request\"\n"
        "send = [{ kind = \"BrevixAppControl\", appControl = 15201, appId = -7, appControlReason = "
        "16209 },\n"
        "        { malformed = \"too-short\", kind = \"BrevixAppControl\", appId = 3 },\n"
        "        { malformed = \"wrong-magic\", kind = \"PhoneDeviceReady\", deviceId = 2 },\n"
        "        { kind = \"VrPopupClosed\" }]\n",
        "test.toml", &scenario, &error))
        << error.reason;
    const std::vector<imsim::Outgoing>& sends = scenario.steps[0].sends;
    std::vector<uint8_t> wrong = framework(3, 0x7007400, {2, 0, 0, 0});
    wrong.back() ^= 0xFF;
    const struct {
        size_t entry;
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {0, framework(1, 0x7006600, {0x61, 0x3B, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 0x51, 0x3F, 0, 0}),
         "BrevixAppControl"},
        {1, framework(2, 0x7006600, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}),
         "malformed: too short for its class"},
        {2, wrong, "malformed: wrong magic word"},
        {3, {0x71, 0x88, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VrPopupClosed"},
    };
    uint32_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string what;
        EXPECT_EQ(imsim::outgoingBytes(sends[c.entry], 0, kRequester, &sequence, &what), c.bytes);
        EXPECT_EQ(what, c.what);
    }
}

}  // namespace
