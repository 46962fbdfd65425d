// BrevixCommandMessageAccessor: the command text is exactly commandStringSize / 2 - 1
// characters as they stand, empty below a size of 2, and cut at the end of the payload when its
// size reaches further (the magic word is never read as text, nothing past the buffer is read).
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"

#include <gtest/gtest.h>

#include "brevixpayloadbuilder.h"
#include "support/frameworkfixture.h"

namespace {

using brevixtest::Payload;
using testsupport::W;

class BrevixCommandTest : public testsupport::FrameworkTest {};

TEST_F(BrevixCommandTest, CommandStringSizes) {
    const struct {
        const char* name;
        uint32_t size;
        std::u16string chars;  // what follows the size word in the payload
        std::u16string expected;
    } cases[] = {
        {"four characters and zero", 10, std::u16string(u"Call\0", 5), u"Call"},
        {"size 2: empty", 2, std::u16string(u"\0", 1), u""},
        {"size 1: empty", 1, std::u16string(u"\0", 1), u""},
        {"size 0: empty", 0, u"", u""},
        {"odd size rounds down", 9, std::u16string(u"Call\0", 5), u"Cal"},
        {"inner zero kept", 10, std::u16string(u"Ca\0l\0", 5), std::u16string(u"Ca\0l", 4)},
        {"no zero read as it stands", 6, u"Home", u"Ho"},
        {"size past the payload: cut there", 200, u"Redial", u"Redial"},
        {"size near 2^32: cut there", 0xFFFFFFFF, u"Redial", u"Redial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrevixCommandMessageAccessor accessor(brevixtest::received(
            brevixtest::frameworkMessage(BrevixCommandMessageAccessor::PAYLOAD_ID,
                                         Payload().u32(3).u32(44).u32(c.size).chars(c.chars))));
        EXPECT_EQ(c.size, accessor.getCommandStringSize());
        const core::CStringW text = accessor.getCommandString();
        EXPECT_EQ(W(reinterpret_cast<const unsigned short*>(c.expected.data()), c.expected.size()),
                  W(text.getString(), static_cast<size_t>(text.getLength())));
    }
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

TEST_F(BrevixCommandTest, TextFormAndGetters) {
    BrevixCommandMessageAccessor accessor(brevixtest::received(
        brevixtest::frameworkMessage(BrevixCommandMessageAccessor::PAYLOAD_ID,
                                     Payload().u32(0xFFFFFFFF).u32(12).text(u"Call home"))));
    EXPECT_TRUE(accessor.isValid());
    EXPECT_EQ(0x70069u, accessor.getTypeId());
    EXPECT_EQ(-1, accessor.getGrammarId());
    EXPECT_EQ(12, accessor.getCommandId());
    EXPECT_EQ(W(u"BrevixCommand: grammarId: -1, commandId: 12, commandString: Call home"),
              W(accessor.toString().getString()));
}

// An odd-sized payload before the text is impossible here (the text starts at byte 12), but the
// text may end on any byte: a trailing half character is not read.
TEST_F(BrevixCommandTest, HalfCharacterAtTheEndIsNotRead) {
    BrevixCommandMessageAccessor accessor(brevixtest::received(
        brevixtest::frameworkMessage(BrevixCommandMessageAccessor::PAYLOAD_ID,
                                     Payload().u32(1).u32(2).u32(100).chars(u"Ab").u8('c'))));
    EXPECT_EQ(W(u"Ab"), W(accessor.getCommandString().getString()));
}

// Without the magic word the text would run into the end of the buffer: it still stops four
// bytes before the end, where a framework message keeps its magic word.
TEST_F(BrevixCommandTest, MessageWithoutMagicWordStopsBeforeItsLastFourBytes) {
    std::vector<uint8_t> bytes = brevixtest::frameworkMessage(
        BrevixCommandMessageAccessor::PAYLOAD_ID, Payload().u32(1).u32(2).u32(100).chars(u"Abcd"));
    bytes = brevixtest::cutAt(bytes, bytes.size() - 4);
    BrevixCommandMessageAccessor accessor(brevixtest::received(bytes));
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(W(u"Ab"), W(accessor.getCommandString().getString()));
}

}  // namespace
