// The filter of --match on its own: each field with and without a mask, != and its rule for a
// message without the field, several terms (all must hold) and several expressions (one must),
// the classes a watch subscribes to for a filter, and the refusal of every malformed term with
// the term and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buscapture/busmatch.h"
#include "capturetest.h"

namespace {

using buscapture::BusMatch;

// The messages, numbered from 1 in the cases below.
std::vector<std::vector<unsigned char>> messages() {
    using capturetest::frameworkMessage;
    const std::vector<unsigned char> vr = {0xBF, 0x2D, 0x01, 0x00, 67, 0, 0, 0};
    return {
        frameworkMessage(0x70009, 0x40001, 1, 0x7007100, vr),                       // 1 request
        frameworkMessage(0x40001, 0x70009, 2, 0x7007000, vr),                       // 2 result
        frameworkMessage(0x70009, 0x40001, 3, 0x7007100, vr),                       // 3 release
        frameworkMessage(0x40001, 0x70009, 4, 0x7006900, {1, 0, 0, 0, 2, 0, 0, 0,  // 4 command
                                                          2, 0, 0, 0, 0, 0}),
        {0x71, 0x88, 0x02, 0x00, 0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'},      // 5 pop-up
        frameworkMessage(0x7FFFF, 0x40002, 6, 0x7006a00, {1, 0, 0, 0, 2, 0, 0, 0}),  // 6 PTT
        {0xC0, 0xD4, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},  // 7 event 120000, header only
        frameworkMessage(0x40001, 0x50003, 8, 0x7007a00, {1}),                      // 8 status
    };
}

std::vector<int> selected(const BusMatch& match) {
    std::vector<int> numbers;
    const auto all = messages();
    for (size_t i = 0; i < all.size(); ++i)
        if (match.passes(all[i].data(), all[i].size())) numbers.push_back(static_cast<int>(i + 1));
    return numbers;
}

TEST(BusMatchTest, EachFieldMasksNegationsAndCombinations) {
    const struct {
        std::vector<std::string> expressions;
        std::vector<int> selected;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{"class=104"}, {2, 4, 8}},
        {{"class=107"}, {1, 3, 6}},
        {{"class=0x68:0xfc"}, {1, 2, 3, 4, 6, 8}},  // 104 to 107
        {{"class!=104"}, {1, 3, 5, 6, 7}},
        {{"class=166"}, {5}},
        {{"id=120000"}, {7}},
        {{"id=0x19000:0xfff000"}, {2, 4, 8}},
        {{"id=104000/0xfffff000"}, {2, 4, 8}},
        {{"payload=VrResourceControl"}, {1, 3}},
        {{"payload=vrresourcecontrolmessageaccessor"}, {1, 3}},
        {{"payload=0x7007100"}, {1, 3}},
        {{"payload=117469440"}, {1, 3}},
        {{"payload=0x7000000:0xffff0000"}, {1, 2, 3, 4, 6, 8}},
        {{"payload=VrPopupClosed"}, {5}},
        {{"payload!=VrResourceControl"}, {2, 4, 6, 8}},  // none without a payload identifier
        {{"src=4.1"}, {1, 3}},
        {{"src=4.*"}, {1, 3, 6}},
        {{"src=*.1"}, {1, 3}},
        {{"src=4.0/0xffff.0"}, {1, 3, 6}},
        {{"src=0x40000:0xffff0000"}, {1, 3, 6}},
        {{"src!=7.9"}, {1, 3, 6, 8}},
        {{"src=*"}, {1, 2, 3, 4, 6, 8}},
        {{"dst=7.0xffff"}, {6}},
        {{"dst=7.*"}, {1, 3, 6}},
        {{"dst=0x40001"}, {2, 4, 8}},
        {{"class=104,src=7.9"}, {2, 4}},
        {{"class=104,src=7.9,payload=VrResourceResult"}, {2}},
        {{" class = 104 , src = 5.3 "}, {8}},
        {{"class=104,class=107"}, {}},
        {{"payload=VrPopupClosed", "src=5.3"}, {5, 8}},
        {{"class=104", "src=7.9"}, {2, 4, 8}},
        {{"dst=7.*,payload!=VrResourceControl", "id=120000"}, {6, 7}},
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
        EXPECT_EQ(c.selected, selected(match));
    }
}

// A message recorded shorter than its event identifier has the class its packet's comment
// gives, and nothing else.
TEST(BusMatchTest, AMessageCutBeforeItsEventIdentifierHasTheClassOfItsComment) {
    const unsigned char cut[] = {0x40, 0x96};
    BusMatch byClass;
    BusMatch byId;
    std::string error;
    ASSERT_TRUE(byClass.add("class=104", &error));
    ASSERT_TRUE(byId.add("id=104000:0", &error));
    EXPECT_TRUE(byClass.passes(cut, sizeof cut, "class=104"));
    EXPECT_FALSE(byClass.passes(cut, sizeof cut, "class=107"));
    EXPECT_FALSE(byClass.passes(cut, sizeof cut, ""));
    EXPECT_FALSE(byId.passes(cut, sizeof cut, "class=104"));
}

TEST(BusMatchTest, TheClassesAWatchSubscribesTo) {
    std::vector<uint32_t> framework;
    for (uint32_t c = 100; c <= 130; ++c) framework.push_back(c);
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
        if (c.bounded) {
            EXPECT_EQ(c.classes, classes);
        }
    }
}

TEST(BusMatchTest, AMalformedTermIsRefusedWithItsReason) {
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
        EXPECT_TRUE(match.empty());
    }
}

}  // namespace
