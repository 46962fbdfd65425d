// BrevixPerformInteractionMessageAccessor: the variable payload, its text form, the bound-check
// reports and error records in their order, and malformed messages (sizes and counts past the
// end, positions beyond 32 bits, text sizes 0 and 1), each read from a buffer of exactly the
// message's size so that AddressSanitizer would catch a byte read outside it.
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"

#include <gtest/gtest.h>

#include "brevixpayloadbuilder.h"
#include "core/util/log.h"
#include "platform/testhooks.h"
#include "support/frameworkfixture.h"

namespace {

using brevixtest::Payload;
using testsupport::W;

typedef core::array<BrevixPerformInteractionHelpItem> HelpItems;

const char kFile[] =
    "oak/src/interactionmanagerinterface/brevixperforminteractionmessageaccessor.cpp";

std::string report(const std::string& condition, const std::string& function) {
    return "ASSERT '" + condition + "' in 'BrevixPerformInteractionMessageAccessor::" + function +
           "' (" + kFile + ")";
}
const std::string kActivityReport = report(
    "(size_t)((char *)activityIdTemp + sizeof(PlatformServicesInterface::TActivity) - (char *)msg) "
    "<= msg->Size()",
    "getActivityId");
const std::string kTimeoutReport =
    report("(size_t)((char *)timeoutValueTemp + sizeof(TUInt32) - (char *)msg) <= msg->Size()",
           "getTimeoutValue");
const std::string kDisplayTextReport =
    report("(size_t)((char *)string + initialDisplayTextSize - (char *)msg) <= msg->Size()",
           "getInitialDisplayText");
const std::string kHelpItemsReport = report("false", "getHelpItems");
std::string exceeded(const std::string& what) {
    return "BrevixPerformInteractionMessageAccessor::getHelpItems: length of message exceeded "
           "while reading " +
           what;
}

struct HelpItem {
    std::u16string name;
    uint32_t id;
    int32_t imageType;
    std::u16string imageName;
};

// A well-formed payload from its fields.
struct Request {
    int32_t appId = 0;
    std::u16string initialPrompt, helpPrompt, timeoutPrompt;
    std::vector<uint32_t> grammarIds;
    uint16_t activityId = 0;
    uint32_t timeout = 0;
    std::u16string initialDisplayText;
    std::vector<HelpItem> helpItems;

    Payload payload() const {
        Payload p;
        p.u32(static_cast<uint32_t>(appId));
        p.u32(size(initialPrompt)).u32(size(helpPrompt)).u32(size(timeoutPrompt));
        p.u32(static_cast<uint32_t>(grammarIds.size()));
        p.chars(initialPrompt).u16(0).chars(helpPrompt).u16(0).chars(timeoutPrompt).u16(0);
        for (uint32_t id : grammarIds) p.u32(id);
        p.u16(activityId).u32(timeout).text(initialDisplayText);
        p.u32(static_cast<uint32_t>(helpItems.size()));
        for (const HelpItem& item : helpItems) {
            p.text(item.name)
                .u32(item.id)
                .u32(static_cast<uint32_t>(item.imageType))
                .text(item.imageName);
        }
        return p;
    }
    static uint32_t size(const std::u16string& text) {
        return static_cast<uint32_t>(2 * (text.size() + 1));
    }
};

std::vector<uint8_t> message(const Payload& payload) {
    return brevixtest::frameworkMessage(BrevixPerformInteractionMessageAccessor::PAYLOAD_ID,
                                        payload);
}

testsupport::WText text(const core::CStringW& s) {
    return W(s.getString(), static_cast<size_t>(s.getLength()));
}
testsupport::WText text(const std::u16string& s) {
    return W(reinterpret_cast<const unsigned short*>(s.data()), s.size());
}

class BrevixPerformInteractionTest : public testsupport::FrameworkTest {
protected:
    std::vector<std::string> events() { return brevixtest::events(capture); }
};

// Well-formed requests: every field reads back as it was written, the lists have exactly the
// room they need, and the text form shows them all.
TEST_F(BrevixPerformInteractionTest, WellFormedRequestsReadBackEveryField) {
    struct Case {
        const char* name;
        Request request;
        Payload payload;
        const char16_t* text;
    };
    std::vector<Case> cases(3);
    // Empty prompts, no grammar identifier (so the activity lies at payload position 26), an
    // empty display text and no help item, written byte by byte.
    cases[0].name = "shortest";
    cases[0].request.activityId = 0x0102;
    cases[0].request.timeout = 30;
    cases[0].payload.u32(0).u32(2).u32(2).u32(2).u32(0).u16(0).u16(0).u16(0);
    cases[0].payload.u16(0x0102).u32(30).u32(2).u16(0).u32(0);
    cases[0].text =
        u"BrevixPerformInteractionMA: appId: 0, iniDisplTxt:'',iniPrmpt:'',hlpPrmpt:'',"
        u"timeoutPrmpt:'',grammarIds:'[]',activityId:258,timeout:30,helpItems:0:'[]'";
    cases[1].name = "every field";
    cases[1].request.appId = -3;
    cases[1].request.initialPrompt = u"Say a name";
    cases[1].request.helpPrompt = u"Help";
    cases[1].request.timeoutPrompt = u"Time is up";
    cases[1].request.grammarIds = {5, 9};
    cases[1].request.activityId = 0xFFFF;
    cases[1].request.timeout = 8000;
    cases[1].request.initialDisplayText = u"Contacts";
    cases[1].request.helpItems = {{u"abc", 1, 2, u"img1"}, {u"de", 0xFFFFFFFF, -7, u""}};
    cases[1].text =
        u"BrevixPerformInteractionMA: appId: -3, iniDisplTxt:'Contacts',iniPrmpt:'Say a "
        u"name',hlpPrmpt:'Help',timeoutPrmpt:'Time is up',grammarIds:'[5, 9]',"
        u"activityId:65535,timeout:8000,helpItems:2:'[abc, de]'";
    cases[2].name = "one help item and one grammar identifier";
    cases[2].request.grammarIds = {0x80000000};
    cases[2].request.helpItems = {{u"xyz", 4, 0, u"i"}};
    cases[2].text =
        u"BrevixPerformInteractionMA: appId: 0, iniDisplTxt:'',iniPrmpt:'',hlpPrmpt:'',"
        u"timeoutPrmpt:'',grammarIds:'[-2147483648]',activityId:0,timeout:0,"
        u"helpItems:1:'[xyz]'";
    cases[1].payload = cases[1].request.payload();
    cases[2].payload = cases[2].request.payload();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        const Request& r = c.request;
        BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(c.payload)));
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(0x70063u, accessor.getTypeId());
        EXPECT_EQ(r.appId, accessor.getAppId());
        EXPECT_EQ(text(r.initialPrompt), text(accessor.getInitialPrompt()));
        EXPECT_EQ(text(r.helpPrompt), text(accessor.getHelpPrompt()));
        EXPECT_EQ(text(r.timeoutPrompt), text(accessor.getTimeoutPrompt()));
        EXPECT_EQ(r.activityId, accessor.getActivityId());
        EXPECT_EQ(r.timeout, accessor.getTimeoutValue());
        EXPECT_EQ(text(r.initialDisplayText), text(accessor.getInitialDisplayText()));

        core::array<DWORD> ids;
        accessor.getGrammarIds(ids);
        ASSERT_EQ(static_cast<int>(r.grammarIds.size()), ids.size());
        EXPECT_EQ(ids.size(), ids.capacity());
        for (int i = 0; i < ids.size(); ++i) EXPECT_EQ(r.grammarIds[i], ids[i]) << i;

        HelpItems items;
        accessor.getHelpItems(items);
        ASSERT_EQ(static_cast<int>(r.helpItems.size()), items.size());
        for (int i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(text(r.helpItems[i].name), text(items[i].m_name));
            EXPECT_EQ(r.helpItems[i].id, items[i].m_id);
            EXPECT_EQ(r.helpItems[i].imageType, items[i].m_imageType);
            EXPECT_EQ(text(r.helpItems[i].imageName), text(items[i].m_imageName));
        }

        EXPECT_EQ(W(c.text), text(accessor.toString()));
        EXPECT_EQ(std::vector<std::string>(), events());
    }
}

// Prompts and the display text end at their first zero; help item names and image names keep
// every character that their size gives them.
TEST_F(BrevixPerformInteractionTest, InnerZeroEndsPromptsButNotNames) {
    const std::u16string bytes(u"ab\0de\0", 6);  // 12 bytes, the third character zero
    Payload p;
    p.u32(1).u32(12).u32(12).u32(12).u32(0).chars(bytes).chars(bytes).chars(bytes);
    p.u16(1).u32(2).u32(12).chars(bytes);
    p.u32(1).u32(12).chars(bytes).u32(3).u32(4).u32(12).chars(bytes);
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
    EXPECT_EQ(W(u"ab"), text(accessor.getInitialPrompt()));
    EXPECT_EQ(W(u"ab"), text(accessor.getHelpPrompt()));
    EXPECT_EQ(W(u"ab"), text(accessor.getTimeoutPrompt()));
    EXPECT_EQ(W(u"ab"), text(accessor.getInitialDisplayText()));
    HelpItems items;
    accessor.getHelpItems(items);
    ASSERT_EQ(1, items.size());
    EXPECT_EQ(text(std::u16string(u"ab\0de", 5)), text(items[0].m_name));
    EXPECT_EQ(text(std::u16string(u"ab\0de", 5)), text(items[0].m_imageName));
    EXPECT_EQ(3u, items[0].m_id);
    EXPECT_EQ(4, items[0].m_imageType);
    EXPECT_EQ(std::vector<std::string>(), events());
}

// Odd prompt sizes put everything after them on odd byte positions; text sizes 0 and 1 are
// empty texts that still move the following fields by their size.
TEST_F(BrevixPerformInteractionTest, OddPositionsAndTextSizesBelowTwo) {
    Payload p;
    p.u32(8).u32(7).u32(1).u32(0).u32(1);
    p.chars(u"Hi").u16(0).u8('!');           // 7 bytes: two characters
    p.u8('?');                               // 1 byte: empty
    p.u32(77);                               // one grammar identifier
    p.u16(0x0A0B).u32(1234).u32(1).u8('x');  // display text size 1: empty
    p.u32(2);
    p.u32(1).u8('n').u32(10).u32(11).u32(0);  // name size 1, image name size 0
    p.u32(7).chars(u"Ok").u16(0).u8(0).u32(12).u32(13).u32(6).chars(u"pic");  // name size 7
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
    EXPECT_EQ(8, accessor.getAppId());
    EXPECT_EQ(W(u"Hi"), text(accessor.getInitialPrompt()));
    EXPECT_EQ(W(u""), text(accessor.getHelpPrompt()));
    EXPECT_EQ(W(u""), text(accessor.getTimeoutPrompt()));
    EXPECT_EQ(0x0A0B, accessor.getActivityId());
    EXPECT_EQ(1234u, accessor.getTimeoutValue());
    EXPECT_EQ(W(u""), text(accessor.getInitialDisplayText()));
    core::array<DWORD> ids;
    accessor.getGrammarIds(ids);
    ASSERT_EQ(1, ids.size());
    EXPECT_EQ(77u, ids[0]);
    HelpItems items;
    accessor.getHelpItems(items);
    ASSERT_EQ(2, items.size());
    EXPECT_EQ(W(u""), text(items[0].m_name));
    EXPECT_EQ(10u, items[0].m_id);
    EXPECT_EQ(11, items[0].m_imageType);
    EXPECT_EQ(W(u""), text(items[0].m_imageName));
    EXPECT_EQ(W(u"Ok"), text(items[1].m_name));
    EXPECT_EQ(12u, items[1].m_id);
    EXPECT_EQ(W(u"pi"), text(items[1].m_imageName));
    EXPECT_EQ(std::vector<std::string>(), events());
}

TEST_F(BrevixPerformInteractionTest, TextFormIsCutAt199Characters) {
    const std::string head = "BrevixPerformInteractionMA: appId: 0, iniDisplTxt:'',iniPrmpt:'";
    const std::string tail =
        "',hlpPrmpt:'',timeoutPrmpt:'',grammarIds:'[]',activityId:0,"
        "timeout:0,helpItems:0:'[]'";
    const struct {
        size_t promptLength;
        size_t expectedLength;
    } cases[] = {{10, head.size() + 10 + tail.size()},
                 {199 - head.size() - tail.size(), 199},
                 {200 - head.size() - tail.size(), 199},
                 {300, 199}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.promptLength);
        Request r;
        r.initialPrompt = std::u16string(c.promptLength, u'p');
        BrevixPerformInteractionMessageAccessor accessor(
            brevixtest::received(message(r.payload())));
        const std::string full = head + std::string(c.promptLength, 'p') + tail;
        EXPECT_EQ(testsupport::WFromUtf8(full.substr(0, c.expectedLength)),
                  text(accessor.toString()));
    }
}

// The payload ends right after the timeout: the display text size is read from the magic word,
// and its text would end far beyond the message.
TEST_F(BrevixPerformInteractionTest, MessageEndingAfterTheTimeout) {
    Payload p;
    p.u32(0).u32(2).u32(2).u32(2).u32(0).u16(0).u16(0).u16(0).u16(5).u32(6);
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
    EXPECT_EQ(5, accessor.getActivityId());
    EXPECT_EQ(6u, accessor.getTimeoutValue());
    EXPECT_EQ(std::vector<std::string>(), events());
    EXPECT_EQ(W(u""), text(accessor.getInitialDisplayText()));
    EXPECT_EQ(std::vector<std::string>{kDisplayTextReport}, events());
    capture.clear();
    EXPECT_EQ(W(u"BrevixPerformInteractionMA: appId: 0, iniDisplTxt:'',iniPrmpt:'',hlpPrmpt:'',"
                u"timeoutPrmpt:'',grammarIds:'[]',activityId:5,timeout:6,helpItems:0:'[]'"),
              text(accessor.toString()));
    EXPECT_EQ(std::vector<std::string>{kDisplayTextReport}, events());
}

// A timeout prompt whose size reaches past the message: the prompt is cut at the end of the
// message, and the fields after it report in the order in which the text form reads them.
TEST_F(BrevixPerformInteractionTest, ReportsOfTheTextFormComeInItsReadingOrder) {
    Payload p;
    p.u32(4).u32(4).u32(2).u32(100).u32(0).chars(u"A").u16(0).u16(0).chars(u"Later");
    std::vector<uint8_t> bytes = message(p);
    bytes = brevixtest::cutAt(bytes, bytes.size() - 4);
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(bytes));
    EXPECT_EQ(W(u"BrevixPerformInteractionMA: appId: 4, iniDisplTxt:'',iniPrmpt:'A',hlpPrmpt:'',"
                u"timeoutPrmpt:'Later',grammarIds:'[]',activityId:0,timeout:0,helpItems:0:'[]'"),
              text(accessor.toString()));
    EXPECT_EQ((std::vector<std::string>{kTimeoutReport, kActivityReport, kDisplayTextReport}),
              events());
}

// Sizes and counts whose sums pass 2^32: computed in 32 bits the positions would wrap back into
// the message; here they lie beyond it.
TEST_F(BrevixPerformInteractionTest, SizesThatWouldWrapPositionsAround) {
    Payload p;
    // initialPromptSize + helpPromptSize is 2^32 + 8: wrapped, the timeout prompt would start at
    // payload position 28, where "Wrapped" lies.
    p.u32(1).u32(0xFFFFFFF8).u32(0x10).u32(16).u32(0).u32(0).u32(0).chars(u"Wrapped").u16(0);
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
    EXPECT_EQ(W(u""), text(accessor.getHelpPrompt()));
    EXPECT_EQ(W(u""), text(accessor.getTimeoutPrompt()));
    core::array<DWORD> ids;
    accessor.getGrammarIds(ids);
    EXPECT_EQ(0, ids.size());
    EXPECT_EQ(0, accessor.getActivityId());
    EXPECT_EQ(0u, accessor.getTimeoutValue());
    EXPECT_EQ(W(u""), text(accessor.getInitialDisplayText()));
    HelpItems items;
    accessor.getHelpItems(items);
    EXPECT_EQ(0, items.size());
    EXPECT_EQ((std::vector<std::string>{kActivityReport, kTimeoutReport, kDisplayTextReport}),
              events());
}

TEST_F(BrevixPerformInteractionTest, GrammarIdCountPastTheEnd) {
    Payload p;
    p.u32(0).u32(2).u32(2).u32(2).u32(0xFFFFFFFF).u16(0).u16(0).u16(0).u32(5).u32(9);
    std::vector<uint8_t> bytes = message(p);
    bytes = brevixtest::cutAt(bytes, bytes.size() - 4);  // the message ends after the 9
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(bytes));
    core::array<DWORD> ids;
    ASSERT_TRUE(ids.push_back(1));
    accessor.getGrammarIds(ids);
    ASSERT_EQ(2, ids.size());
    EXPECT_EQ(2, ids.capacity());
    EXPECT_EQ(5u, ids[0]);
    EXPECT_EQ(9u, ids[1]);
    EXPECT_EQ(0, accessor.getActivityId());
    EXPECT_EQ(std::vector<std::string>{kActivityReport}, events());
}

// A display text size near 2^32: wrapped, the help item count would be read from the timeout.
TEST_F(BrevixPerformInteractionTest, DisplayTextSizePastTheEnd) {
    Payload p;
    p.u32(0).u32(2).u32(2).u32(2).u32(0).u16(0).u16(0).u16(0);
    p.u16(1).u32(3).u32(0xFFFFFFF8).chars(u"Menu").u32(0);
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
    EXPECT_EQ(3u, accessor.getTimeoutValue());
    HelpItems items;
    accessor.getHelpItems(items);
    EXPECT_EQ(0, items.size());
    EXPECT_EQ(std::vector<std::string>(), events());
    // Cut at the end of the message, then at the text's first zero.
    EXPECT_EQ(W(u"Menu"), text(accessor.getInitialDisplayText()));
    EXPECT_EQ(std::vector<std::string>{kDisplayTextReport}, events());
}

// One complete help item record and a second one that the message cuts at each of its six
// steps: the error record of that step, the report, and the first item kept.
TEST_F(BrevixPerformInteractionTest, HelpItemRecordCutAtEachStep) {
    Request r;
    r.helpItems = {{u"first", 1, 1, u"one"}, {u"ab", 2, 3, u"x"}};
    const std::vector<uint8_t> whole = message(r.payload());
    // The second record: nameSize 6, name 6 bytes, id, imageType, imageNameSize 4, imageName 4.
    const size_t record = whole.size() - 4 - (4 + 6 + 4 + 4 + 4 + 4);
    const struct {
        const char* step;
        size_t length;  // where the message ends
    } cases[] = {
        {"nameSize", record + 3},
        {"name", record + 4 + 3},
        {"id", record + 10 + 3},
        {"image type", record + 14 + 3},
        {"image name size", record + 18 + 3},
        {"image name", record + 22 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        capture.clear();
        BrevixPerformInteractionMessageAccessor accessor(
            brevixtest::received(brevixtest::cutAt(whole, c.length)));
        HelpItems items;
        accessor.getHelpItems(items);
        ASSERT_EQ(1, items.size());
        EXPECT_EQ(W(u"first"), text(items[0].m_name));
        EXPECT_EQ(W(u"one"), text(items[0].m_imageName));
        EXPECT_EQ((std::vector<std::string>{exceeded(c.step), kHelpItemsReport}), events());
    }
}

TEST_F(BrevixPerformInteractionTest, HelpItemsWithoutTheErrorLevelOnlyReport) {
    Request r;
    r.helpItems = {{u"ab", 2, 3, u"x"}};
    const std::vector<uint8_t> whole = message(r.payload());
    core::log::defaultLogger().m_flags &= ~core::log::LOG_LEVEL_ERROR;
    BrevixPerformInteractionMessageAccessor accessor(
        brevixtest::received(brevixtest::cutAt(whole, whole.size() - 6)));
    HelpItems items;
    accessor.getHelpItems(items);
    EXPECT_EQ(0, items.size());
    EXPECT_EQ(std::vector<std::string>{kHelpItemsReport}, events());
}

// Records whose sizes pass the end or 2^32, and a count far above the records there are: the
// reading stops at the first step that does not fit. The magic word belongs to the message, so
// after the last record it is read as a name size, and the name is the step that runs out.
TEST_F(BrevixPerformInteractionTest, HelpItemSizesAndCountsPastTheEnd) {
    Request base;
    const Payload head = base.payload();  // ends with a help item count of 0
    const struct {
        const char* name;
        uint32_t count;
        Payload records;
        const char* step;
        int items;
        std::u16string firstName;
    } cases[] = {
        {"count far above the records", 0xFFFFFFFF, Payload().text(u"a").u32(1).u32(1).text(u"b"),
         "name", 1, u"a"},
        {"name size near 2^32", 1, Payload().u32(0xFFFFFFFC).chars(u"nm").u32(7).u32(8).u32(0),
         "id", 0, u""},
        {"name size past the end", 2, Payload().u32(40).chars(u"nm").u32(7), "id", 0, u""},
        {"image name size near 2^32", 1,
         Payload().text(u"a").u32(1).u32(1).u32(0xFFFFFFFE).chars(u"zz"), "", 1, u"a"},
        {"empty records fill the message", 0xFFFFFFFF,
         Payload().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0), "name", 2, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        Payload p = head;
        p.bytes.resize(p.bytes.size() - 4);
        p.u32(c.count);
        p.bytes.insert(p.bytes.end(), c.records.bytes.begin(), c.records.bytes.end());
        BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(p)));
        HelpItems items;
        accessor.getHelpItems(items);
        ASSERT_EQ(c.items, items.size());
        if (c.items > 0) {
            EXPECT_EQ(text(c.firstName), text(items[0].m_name));
        }
        if (*c.step != 0) {
            EXPECT_EQ((std::vector<std::string>{exceeded(c.step), kHelpItemsReport}), events());
        } else {
            EXPECT_EQ(std::vector<std::string>(), events());
        }
    }
}

TEST_F(BrevixPerformInteractionTest, ListsGivenToTheReadersAreReplaced) {
    Request r;
    r.grammarIds = {1, 2, 3};
    r.helpItems = {{u"only", 1, 1, u"i"}};
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(r.payload())));

    HelpItems items;
    BrevixPerformInteractionHelpItem old;
    old.m_name = core::CStringW(CORE_WTEXT("old"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(items.push_back(old));
    const int capacity = items.capacity();
    accessor.getHelpItems(items);
    ASSERT_EQ(1, items.size());
    EXPECT_EQ(capacity, items.capacity());
    EXPECT_EQ(W(u"only"), text(items[0].m_name));

    core::array<DWORD> ids;
    for (DWORD i = 0; i < 9; ++i) ASSERT_TRUE(ids.push_back(i));
    accessor.getGrammarIds(ids);
    ASSERT_EQ(3, ids.size());
    EXPECT_EQ(3, ids.capacity());
    EXPECT_EQ(3u, ids[2]);
}

// With the global allocator exhausted the lists stay empty; with the string heap exhausted the
// texts are empty. Neither crashes or leaks.
TEST_F(BrevixPerformInteractionTest, MemoryExhausted) {
    Request r;
    r.initialPrompt = u"Hello";
    r.grammarIds = {1};
    r.helpItems = {{u"only", 1, 1, u"i"}};
    BrevixPerformInteractionMessageAccessor accessor(brevixtest::received(message(r.payload())));
    const long blocks = platform::outstandingGlobalBlocks();
    {
        platform::failAllocation(platform::AllocKind::Global, 1, true);
        HelpItems items;
        accessor.getHelpItems(items);
        EXPECT_EQ(0, items.size());
        core::array<DWORD> ids;
        accessor.getGrammarIds(ids);
        EXPECT_EQ(0, ids.size());
        platform::clearAllocationFaults();
    }
    EXPECT_EQ(blocks, platform::outstandingGlobalBlocks());
    platform::failAllocation(platform::AllocKind::PrivateHeap, 1, true);
    EXPECT_EQ(0, accessor.getInitialPrompt().getLength());
    accessor.toString();
    platform::clearAllocationFaults();
    EXPECT_EQ(W(u"Hello"), text(accessor.getInitialPrompt()));
}

}  // namespace
