// The seventeen kinds' table: every kind built from field values, told from its bytes, and read
// back to the same values; one byte short of what its class reads is too short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messagekinds.h"

namespace {

// Every kind with a value in every field: built, then read back to the same values; the fixed
// kinds' payloads hold exactly what their classes read (and the reserved bytes).
TEST(MessageKindsTest, EveryKindReadsBackTheFieldValuesItWasBuiltWith) {
    for (const imsim::KindSpec& kind : imsim::allKinds()) {
        SCOPED_TRACE(kind.name);
        imsim::FieldValues values;
        uint64_t next = 1;
        for (const imsim::FieldSpec& field : kind.fields) {
            imsim::FieldValue& value = values[field.name];
            long long minimum = 0, maximum = 0;
            imsim::fieldRange(field.type, &minimum, &maximum);
            if (imsim::isInteger(field.type))
                value.number = static_cast<uint64_t>(maximum) - next++;
            if (field.type == imsim::FieldType::text)
                value.text = "T\u00e9xt " + std::to_string(next++);
            if (field.type == imsim::FieldType::wordList) value.words = {1, 0xFFFFFFFFu, 7};
            if (field.type == imsim::FieldType::helpItems) {
                imsim::HelpItem item;
                item.name = "Call";
                item.id = 9;
                item.imageType = -2;
                item.imageName = "phone.png";
                value.items = {item, imsim::HelpItem()};
            }
        }
        const std::vector<uint8_t> message = imsim::buildMessage(kind, values, 0x40001, 0x70009, 1);
        EXPECT_EQ(imsim::kindOfMessage(message.data(), message.size()), &kind);
        const uint8_t* payload = nullptr;
        size_t size = 0;
        ASSERT_TRUE(imsim::payloadOf(message.data(), message.size(), &payload, &size));
        if (kind.reads != imsim::kVariableReads) {
            EXPECT_EQ(size, kind.payloadSize);
        }
        imsim::FieldValues back;
        EXPECT_TRUE(imsim::readPayload(kind, payload, size, &back));
        EXPECT_TRUE(back == values);
        // One byte fewer than its class reads is too short.
        if (kind.reads != 0) {
            const size_t shortSize =
                kind.reads == imsim::kVariableReads ? size - 1 : kind.reads - 1;
            imsim::FieldValues partial;
            EXPECT_FALSE(imsim::readPayload(kind, payload, shortSize, &partial));
        }
    }
}

TEST(MessageKindsTest, KindsAreFoundByNameAndPayloadIdentifier) {
    ASSERT_EQ(imsim::allKinds().size(), 17u);
    for (const imsim::KindSpec& kind : imsim::allKinds()) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(imsim::kindNamed(kind.name), &kind);
        if (kind.payloadId) {
            EXPECT_EQ(imsim::kindWithPayloadId(kind.payloadId), &kind);
        }
    }
    EXPECT_EQ(imsim::kindNamed("VRSessionStatusMessageAccessor"), nullptr);
    EXPECT_EQ(imsim::kindWithPayloadId(0), nullptr);
    EXPECT_EQ(imsim::kindWithPayloadId(0x7007200), nullptr);
}

}  // namespace
