// The filter of --match on its own: each field with and without a mask, != and its rule for a
// message without the field, several terms (all must hold) and several expressions (one must),
// the classes a watch subscribes to for a filter, and the refusal of every malformed term with
// the term and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buscapture/busmatch.h"
#include "matchcases.h"

namespace {

using buscapture::BusMatch;

// Returns one-based positions in matchcases::messages(), in ascending order, so the selected lists
// of the cases have to be written the same way: a filter that takes the first and third messages
// gives {1, 3}.
std::vector<int> selected(const BusMatch& match) {
    std::vector<int> numbers;
    const auto all = matchcases::messages();
    for (size_t i = 0; i < all.size(); ++i)
        if (match.passes(all[i].data(), all[i].size())) numbers.push_back(static_cast<int>(i + 1));
    return numbers;
}

TEST(BusMatchTest, EachFieldMasksNegationsAndCombinations) {
    for (const matchcases::Case& c : matchcases::cases()) {
        SCOPED_TRACE(matchcases::describe(c));
        BusMatch match;
        // Each expression is its own add() call because the expressions are alternatives; terms
        // that must hold together are joined by commas inside one string.
        for (const std::string& e : c.expressions) {
            std::string error;
            ASSERT_TRUE(match.add(e, &error)) << error;
        }
        EXPECT_EQ(c.selected, selected(match));
    }
}

// A message recorded shorter than its event identifier has the class its packet's comment
// gives, and nothing else.
TEST(BusMatchTest, AMessageCutBeforeItsEventIdentifierHasTheClassOfItsComment) {
    // The first two bytes of 104000 (0x00019640) in little-endian order. The identifier takes four
    // bytes, so it cannot be read from these, and the class has to come from the third argument of
    // passes().
    const unsigned char cut[] = {0x40, 0x96};
    BusMatch byClass;
    BusMatch byId;
    std::string error;
    ASSERT_TRUE(byClass.add("class=104", &error));
    // A mask of 0 leaves no bit to compare, yet the message must still fail this filter below: it
    // has no identifier at all, and the class in the comment does not stand in for one.
    ASSERT_TRUE(byId.add("id=104000:0", &error));
    EXPECT_TRUE(byClass.passes(cut, sizeof cut, "class=104"));
    EXPECT_FALSE(byClass.passes(cut, sizeof cut, "class=107"));
    EXPECT_FALSE(byClass.passes(cut, sizeof cut, ""));
    EXPECT_FALSE(byId.passes(cut, sizeof cut, "class=104"));
}

TEST(BusMatchTest, TheClassesAWatchSubscribesTo) {
    // The answer expected when a filter needs a framework message but does not tell its class: the
    // whole range 100 to 130.
    std::vector<uint32_t> framework;
    for (uint32_t c = 100; c <= 130; ++c) framework.push_back(c);
    // Alternatives add up (104 and 166), while terms in one expression narrow: class=104,class=107
    // is bounded with an empty list, since no message has both. One unbounded alternative, such as
    // id=5:0, makes the whole filter unbounded even beside class=104.
    const struct {
        std::vector<std::string> expressions;
        bool bounded;
        std::vector<uint32_t> classes;
    } cases[] = {
        {{}, false, {}},
        {{"class=104"}, true, {104}},
        {{"id=166001"}, true, {166}},
        {{"payload=VrPopupClosed"}, true, {166}},
        {{"class=104", "payload=VrPopupClosed"}, true, {104, 166}},
        {{"payload=VrResourceResult"}, true, framework},
        {{"src=4.1,class=107"}, true, {107}},
        {{"dst!=4.1"}, true, framework},
        {{"class=104,class=107"}, true, {}},
        {{"class!=104"}, false, {}},
        {{"class=0x68:0xfc"}, false, {}},
        {{"class=104", "id=5:0"}, false, {}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& e : c.expressions) trace += " --match=" + e;
        SCOPED_TRACE(trace);
        BusMatch match;
        for (const std::string& e : c.expressions) {
            std::string error;
            ASSERT_TRUE(match.add(e, &error)) << error;
        }
        std::vector<uint32_t> classes;
        EXPECT_EQ(c.bounded, match.classes(&classes));
        // The list is compared only for a bounded filter; for the others the return value alone is
        // the answer.
        if (c.bounded) {
            EXPECT_EQ(c.classes, classes);
        }
    }
}

TEST(BusMatchTest, AMalformedTermIsRefusedWithItsReason) {
    // An identifier divided by 1000 gives its class (104000 is of class 104), so the largest class
    // is 4294967295 / 1000 = 4294967, and 4294968 is the first one refused. An unknown field is
    // reported with its own term, an empty term with the whole expression.
    const struct {
        const char* expression;
        const char* error;
    } cases[] = {
        {"clas=104", "'clas=104': no field 'clas' (class, id, payload, src, dst)"},
        {"class", "'class': not FIELD=VALUE"},
        {"=104", "'=104': not FIELD=VALUE"},
        {"class=", "'class=': no value"},
        {"class=abc", "'class=abc': 'abc' is not a number"},
        {"class=-1", "'class=-1': '-1' is not a number"},
        {"class=4294968", "'class=4294968': '4294968' is out of range (0 to 4294967)"},
        {"id=0x100000000", "'id=0x100000000': '0x100000000' is out of range (0 to 4294967295)"},
        {"id=5:", "'id=5:': no mask after ':'"},
        {"id=5:x", "'id=5:x': 'x' is not a number"},
        {"src=70000.1", "'src=70000.1': '70000' is out of range (0 to 65535)"},
        {"src=4.", "'src=4.': '' is not a number"},
        {"src=4.1/*.0", "'src=4.1/*.0': a mask has no *"},
        {"payload=Nope",
         "'payload=Nope': 'Nope' is neither a number nor a kind (VrResourceResult, "
         "BrevixCommand, VrPopupClosed, ...)"},
        {"payload=VrResourceResult:0xff", "'payload=VrResourceResult:0xff': a kind takes no mask"},
        {"class=104,", "'class=104,': an empty term"},
        {",class=104", "',class=104': an empty term"},
        {"class=104,,src=4.1", "'class=104,,src=4.1': an empty term"},
        {"class=104,srcx=4.1", "'srcx=4.1': no field 'srcx' (class, id, payload, src, dst)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        BusMatch match;
        std::string error;
        EXPECT_FALSE(match.add(c.expression, &error));
        EXPECT_EQ(c.error, error);
        // A refused expression leaves nothing behind, not even its good terms: class=104 in front
        // of srcx=4.1 must not stay in the filter.
        EXPECT_TRUE(match.empty());
    }
}

}  // namespace
