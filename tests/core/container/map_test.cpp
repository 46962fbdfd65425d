// The skip-list map of the log manager's table (string keys, logger pointers): the level
// generator, the order against std::map, replace and no-replace, emptying, the 13-link cap, and
// the failures of an exhausted allocator.
#include "core/container/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/string/cstringex.h"
#include "core/util/log.h"
#include "platform/testhooks.h"
#include "reports.h"
#include "support/frameworkfixture.h"

namespace {

// The tests run the skip-list map on string keys and made-up logger pointers, and most compare its
// walk, size and lookups with a std::map given the same operations. The fixture restarts the level
// generator, which all maps share, before each test, so node levels are repeatable and can be
// checked by number. Block counts and string reference counts show what the map owns, and captured
// reports show how it answers a refused allocation or a bad argument.
typedef core::map<core::CStringW, core::log::logger*> LoggerMap;
typedef LoggerMap::node Node;

const char kFile[] = "sdk/inc/core/container/map.h";
// A report is expected to name its function as this text followed by the member, for example
// ::insert.
const std::string kMapName =
    "core::map<class core::detail::CStringT<unsigned short,class core::ChTraitsCRT<unsigned "
    "short> >,struct core::log::logger *>";

// Gives distinct pointer values for comparison only, such as 0x30 for 3; no logger lies behind
// them, so nothing may dereference one. Zero gives a null pointer, which the map must store like
// any other value.
core::log::logger* fakeLogger(uintptr_t n) { return reinterpret_cast<core::log::logger*>(n * 16); }

// The length is passed explicitly, so the empty text and the full 16-bit range of code values go
// through unchanged.
core::CStringW key(const std::u16string& text) {
    return core::CStringW(reinterpret_cast<const unsigned short*>(text.c_str()),
                          static_cast<int>(text.size()), core::detail::getStringMgr());
}

std::u16string text(const core::CStringW& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getString()), s.getLength());
}

// Counts the strings that share this buffer, which tells whether the map holds a share of a
// caller's key or has let it go.
LONG refs(const core::CStringW& s) { return s._getData()->nRefs; }

// The number of levels a node is linked at: its number of forward links, as far as a walk of
// the map can see them.
std::map<Node*, int> nodeLevels(LoggerMap& m) {
    std::map<Node*, int> levels;
    // A node met again on a higher level overwrites its entry, so the highest level stays: one
    // linked at levels 0 and 1 ends with 2.
    for (int i = 0; i < LoggerMap::kMaxLevel; ++i)
        for (Node* n = LoggerMap::link(m.getHeader(), i); n != nullptr; n = LoggerMap::link(n, i))
            levels[n] = i + 1;
    return levels;
}

// Gives the elements in the order of the map's own iterator, in the form that a copied std::map
// has, so that the two compare directly.
std::vector<std::pair<std::u16string, core::log::logger*>> walk(LoggerMap& m) {
    std::vector<std::pair<std::u16string, core::log::logger*>> result;
    for (LoggerMap::iterator it = m.begin(); it != m.end(); ++it)
        result.push_back({text(it->first), it->second});
    return result;
}

class MapTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The keys need the string manager. It is built here only when there is none yet, and the
        // flag makes TearDown destroy just the one built here.
        if (core::detail::getStringMgr() == nullptr) {
            core::detail::constructStringMgr();
            ownStringMgr = true;
        }
        // Tests that expect particular levels count their draws from this point.
        core::detail::resetMapLevelGenerator();
        // Taken last, so that blocks allocated during the set-up do not count as the map's.
        blocksBefore = platform::outstandingGlobalBlocks();
    }
    void TearDown() override {
        if (ownStringMgr) core::detail::destroyStringMgr();
        FrameworkTest::TearDown();
    }
    long blocksNow() const { return platform::outstandingGlobalBlocks() - blocksBefore; }

    bool ownStringMgr = false;
    long blocksBefore = 0;
};

TEST_F(MapTest, NewMapIsEmptyAndItsSearchTouchesNothing) {
    LoggerMap m;
    EXPECT_EQ(0, m.getLevel());
    EXPECT_EQ(0u, m.size());
    EXPECT_TRUE(m.begin() == m.end());
    // A recognisable value that is never dereferenced; finding it unchanged afterwards proves that
    // the search of an empty map wrote nothing to the array.
    Node* marker = reinterpret_cast<Node*>(0x1234);
    Node* update[LoggerMap::kMaxLevel];
    for (Node*& u : update) u = marker;
    EXPECT_EQ(nullptr, m.find(key(u"ORVOLOG"), update));
    for (Node* u : update) EXPECT_EQ(marker, u);
    EXPECT_EQ(1, blocksNow());  // the header
}

TEST_F(MapTest, FirstTenNodesOfAFreshLoadGetTheirLevels) {
    // Two maps: the generator is shared by all of them.
    LoggerMap first;
    LoggerMap second;
    std::vector<Node*> nodes;
    for (int i = 0; i < 10; ++i) {
        // The nodes go to the two maps in turn. With a generator for each map the levels would
        // begin 2, 2, 2, 2, since both would start with 2, 2; the shared one gives 2, 2, 1, 1.
        LoggerMap& m = i % 2 == 0 ? first : second;
        LoggerMap::iterator it =
            m.insert(key(u"K" + std::u16string(1, u'a' + i)), fakeLogger(i), true);
        nodes.push_back(it.getNode());
        if (i == 0) {
            // The first node alone raises the map's level to 2.
            EXPECT_EQ(2, first.getLevel());
        }
    }
    std::map<Node*, int> levels = nodeLevels(first);
    for (auto& entry : nodeLevels(second)) levels.insert(entry);
    std::vector<int> seen;
    for (Node* n : nodes) seen.push_back(levels[n]);
    EXPECT_EQ((std::vector<int>{2, 2, 1, 1, 1, 1, 1, 1, 2, 1}), seen);
}

TEST_F(MapTest, LevelsRestartWithEachLoadOfTheLibrary) {
    // Moves the generator on from its start. Without a restart the next three levels would be 1,
    // 1, 1, the sixth to eighth of the test above.
    for (int i = 0; i < 5; ++i) LoggerMap::randomLevel(LoggerMap::kMaxLevel);
    core::crt::terminate();
    core::crt::initialise();
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i) levels.push_back(LoggerMap::randomLevel(LoggerMap::kMaxLevel));
    EXPECT_EQ((std::vector<int>{2, 2, 1}), levels);
}

// One insert call: the key, the number that fakeLogger turns into the value, and whether a value
// already present is overwritten.
struct Operation {
    const char16_t* key;
    uintptr_t value;
    bool replace;
};

struct OrderCase {
    const char* name;
    std::vector<Operation> operations;
};

TEST_F(MapTest, WalkOfLevelZeroAgreesWithStdMap) {
    // The expected order is that of unsigned 16-bit code units: A and B come before a and b, and
    // U+1F600, stored as the pair D83D DE00, comes after U+D7FF but before U+FFFF. Repeated keys
    // try both replace settings: ALWAYS ends with 9, while SOA keeps 3.
    const OrderCase cases[] = {
        {"letter case", {{u"b", 1, true}, {u"B", 2, true}, {u"a", 3, true}, {u"A", 4, true}}},
        {"prefixes", {{u"abc", 1, false}, {u"", 2, false}, {u"ab", 3, false}, {u"a", 4, false}}},
        {"logger names",
         {{u"ORVOLOG", 1, true},
          {u"ALWAYS", 2, true},
          {u"SOA", 3, true},
          {u"ALWAYS", 9, true},
          {u"SOA", 8, false}}},
        {"code values beyond ASCII",
         {{u"\u00e9", 1, true},
          {u"z", 2, true},
          {u"\uffff", 3, true},
          {u"\u0100", 4, true},
          {u"\U0001F600", 5, true},
          {u"\ud7ff", 6, true}}},
        {"descending",
         {{u"e", 1, true},
          {u"d", 2, true},
          {u"c", 3, true},
          {u"b", 4, true},
          {u"a", 5, true},
          {u"c", 6, false},
          {u"d", 7, true}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerMap m;
        std::map<std::u16string, core::log::logger*> reference;
        for (const Operation& op : c.operations) {
            // Models insert on the reference: an absent key is added whatever the flag says, a
            // present one changes only when replace is set.
            auto found = reference.find(op.key);
            if (found == reference.end())
                reference[op.key] = fakeLogger(op.value);
            else if (op.replace)
                found->second = fakeLogger(op.value);
            LoggerMap::iterator it = m.insert(key(op.key), fakeLogger(op.value), op.replace);
            // insert returns the element's position in every case, also when it left an existing
            // value alone.
            ASSERT_TRUE(it != m.end());
            EXPECT_EQ(std::u16string(op.key), text(it->first));
        }
        std::vector<std::pair<std::u16string, core::log::logger*>> expected(reference.begin(),
                                                                            reference.end());
        EXPECT_EQ(expected, walk(m));
        EXPECT_EQ(reference.size(), m.size());
    }
}

TEST_F(MapTest, ManyRandomKeysStayOrderedOnEveryLevel) {
    // The fixed seed makes the keys the same on each run.
    std::mt19937 random(7);
    LoggerMap m;
    std::map<std::u16string, core::log::logger*> reference;
    for (int i = 0; i < 3000; ++i) {
        std::u16string k;
        // Keys have one to six characters from A to z (65 + 57 = 122). The short ones repeat
        // often, so the checks below use the size of the reference and not 3000, and the last
        // value given for a key must win.
        for (int n = 1 + random() % 6; n > 0; --n) k += static_cast<char16_t>(u'A' + random() % 58);
        reference[k] = fakeLogger(i);
        m.insert(key(k), fakeLogger(i), true);
    }
    std::vector<std::pair<std::u16string, core::log::logger*>> expected(reference.begin(),
                                                                        reference.end());
    EXPECT_EQ(expected, walk(m));
    EXPECT_EQ(reference.size(), m.size());
    EXPECT_LE(m.getLevel(), LoggerMap::kMaxLevel);
    // Level 0 was compared in full above, so only the sparser levels are left.
    for (int i = 1; i < m.getLevel(); ++i) {
        // Each level is an ordered subsequence of the one below.
        Node* previous = nullptr;
        for (Node* n = LoggerMap::link(m.getHeader(), i); n; n = LoggerMap::link(n, i)) {
            if (previous) {
                // The comparison is strict, so a key linked twice on a level fails as well.
                EXPECT_LT(text(LoggerMap::element(previous).first),
                          text(LoggerMap::element(n).first));
            }
            previous = n;
        }
    }
    // One block for each element and one for the header; the string buffers do not count among
    // these blocks.
    EXPECT_EQ(static_cast<long>(reference.size()) + 1, blocksNow());
}

// Keys with long common stems, as hierarchical names have: a search skips what the keys around
// it share with the searched key, and must still find exactly the present keys, whatever the
// levels. Absent keys lie before, between and after them, and are their prefixes and extensions.
TEST_F(MapTest, LookupsAmongKeysWithCommonStemsAgreeWithStdMap) {
    // Each stem gets twenty endings, from a to y in steps of three and then, from i = 27 on, a
    // letter followed by x, such as bx.
    std::vector<std::u16string> present;
    for (const char16_t* stem :
         {u"soa.messaging.", u"soa.messages.", u"soa.m", u"logger.", u"logger", u"logg", u"log"})
        for (int i = 0; i < 60; i += 3)
            present.push_back(std::u16string(stem) + static_cast<char16_t>(u'a' + i % 26) +
                              (i >= 26 ? u"x" : u""));
    std::mt19937 random(11);
    // Shuffling keeps the insertion order from following the stems, so new nodes land between
    // existing ones.
    std::shuffle(present.begin(), present.end(), random);
    LoggerMap m;
    std::map<std::u16string, core::log::logger*> reference;
    // Values start at 1, so that no present key has a null value.
    for (size_t i = 0; i < present.size(); ++i) {
        m.insert(key(present[i]), fakeLogger(i + 1), true);
        reference[present[i]] = fakeLogger(i + 1);
    }
    std::vector<std::u16string> probes = present;
    // The four neighbours of logga, for example, are logg, loggaa, loggb and logg with a
    // backquote. Some neighbours are themselves present, as logg is through the stem log, so the
    // reference decides what each probe must give.
    for (const std::u16string& k : present) {
        probes.push_back(k.substr(0, k.size() - 1));
        probes.push_back(k + u"a");
        probes.push_back(k.substr(0, k.size() - 1) + static_cast<char16_t>(k.back() + 1));
        probes.push_back(k.substr(0, k.size() - 1) + static_cast<char16_t>(k.back() - 1));
    }
    for (const char16_t* other : {u"", u"a", u"soa.", u"zzz", u"LOG", u"soa.messaging"})
        probes.push_back(other);
    for (const std::u16string& probe : probes) {
        SCOPED_TRACE(std::string(probe.begin(), probe.end()));
        LoggerMap::iterator found = m.lookup(key(probe));
        auto expected = reference.find(probe);
        if (expected == reference.end()) {
            EXPECT_TRUE(found == m.end());
        } else {
            ASSERT_TRUE(found != m.end());
            EXPECT_EQ(probe, text(found->first));
            EXPECT_EQ(expected->second, found->second);
        }
    }
    // Characters after an inner zero take no part: "logger.a" with a zero and a tail is found.
    const char16_t withTail[] = u"logger.a\0zz";
    // Eleven characters: the eight of the key, the zero and two more.
    const core::CStringW tailed(reinterpret_cast<const unsigned short*>(withTail), 11,
                                core::detail::getStringMgr());
    ASSERT_TRUE(m.lookup(tailed) != m.end());
    EXPECT_EQ(u"logger.a", text(m.lookup(tailed)->first));
    // None of the lookups may have added an element.
    EXPECT_EQ(reference.size(), m.size());
}

TEST_F(MapTest, ReplaceChangesOnlyTheValue) {
    LoggerMap m;
    // Two strings with equal text but separate buffers, so that the checks below can tell which of
    // them the map holds.
    core::CStringW first = key(u"ORVOLOG");
    core::CStringW second = key(u"ORVOLOG");
    LoggerMap::iterator original = m.insert(first, fakeLogger(1), true);
    // Starts the count after the first insert, because neither of the next two may allocate
    // anything.
    platform::resetAllocationCounts();

    LoggerMap::iterator same = m.insert(second, fakeLogger(2), false);
    EXPECT_TRUE(same == original);
    EXPECT_EQ(fakeLogger(1), same->second);

    LoggerMap::iterator replaced = m.insert(second, fakeLogger(3), true);
    EXPECT_TRUE(replaced == original);
    EXPECT_EQ(fakeLogger(3), replaced->second);
    EXPECT_EQ(first.getString(), replaced->first.getString());  // the stored key stays
    // The map took no share of the second key, as it keeps the first one in place.
    EXPECT_EQ(1, refs(second));
    EXPECT_EQ(1u, m.size());
    EXPECT_EQ(0u, platform::allocationCount(platform::AllocKind::Global));
}

TEST_F(MapTest, RemoveAllReleasesNodesAndKeysAndKeepsTheLevel) {
    LoggerMap m;
    std::vector<core::CStringW> keys = {key(u"ALWAYS"), key(u"ORVOLOG"), key(u"SOA")};
    for (size_t i = 0; i < keys.size(); ++i) m.insert(keys[i], fakeLogger(i), true);
    for (const auto& k : keys) EXPECT_EQ(2, refs(k));  // the map shares each caller's buffer
    // The header and three nodes.
    EXPECT_EQ(4, blocksNow());
    int level = m.getLevel();

    m.removeAll();
    for (const auto& k : keys) EXPECT_EQ(1, refs(k));
    EXPECT_EQ(1, blocksNow());
    EXPECT_EQ(0u, m.size());
    // The first node after the generator's restart has two levels, so the emptied map stays at a
    // level above zero, and the find below has to pass levels that hold no node.
    EXPECT_EQ(level, m.getLevel());
    EXPECT_TRUE(m.begin() == m.end());
    Node* update[LoggerMap::kMaxLevel];
    EXPECT_EQ(nullptr, m.find(keys[0], update));

    // An absent key is added even without the replace flag.
    m.insert(keys[1], fakeLogger(5), false);
    EXPECT_EQ(
        (std::vector<std::pair<std::u16string, core::log::logger*>>{{u"ORVOLOG", fakeLogger(5)}}),
        walk(m));
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(MapTest, NoNodeGetsMoreThanThirteenLinks) {
    // From a fresh state, draws 75373388 to 75373400 all lie below 8191: a node drawn there would
    // climb to level 14 without the cap. The draw that finds the cap is still made, so the next
    // node starts on draw 75373401, which ends its climb at once.
    for (unsigned long i = 0; i < 75373387ul; ++i) core::detail::drawMapLevel();
    LoggerMap m;
    LoggerMap::iterator tall = m.insert(key(u"tall"), fakeLogger(1), true);
    LoggerMap::iterator next = m.insert(key(u"next"), fakeLogger(2), true);
    std::map<Node*, int> levels = nodeLevels(m);
    EXPECT_EQ(13, levels[tall.getNode()]);
    EXPECT_EQ(1, levels[next.getNode()]);
    EXPECT_EQ(13, m.getLevel());
    // With a limit of one level the result is 1 whatever the draw.
    EXPECT_EQ(1, LoggerMap::randomLevel(1));
}

TEST_F(MapTest, NoNodeBlockLeavesTheElementsAsTheyWere) {
    LoggerMap m;
    core::CStringW present = key(u"ALWAYS");
    core::CStringW missing = key(u"ORVOLOG");
    m.insert(present, fakeLogger(1), true);
    core::log::alwaysLogger();  // the report's logger (and its manager) exist before counting
    // A new starting count is needed here, because blocksNow would also include what the logger
    // allocated.
    long blocks = platform::outstandingGlobalBlocks();
    capture.clear();

    // Only one block is refused, the node of the insert below.
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    EXPECT_TRUE(m.insert(missing, fakeLogger(2), true) == m.end());
    platform::clearAllocationFaults();
    EXPECT_EQ(1u, m.size());
    // The failed insert must not keep a share of the key.
    EXPECT_EQ(1, refs(missing));
    EXPECT_EQ(blocks, platform::outstandingGlobalBlocks());
    EXPECT_TRUE(containertest::hasInternalReports(
        capture,
        {{"sdk/inc/core/container/memory.h", "ptr != NULL", "core::container::memory::Allocate"}}));
    // The refusal is reported twice, first by the allocation function and then by the map, which
    // checks the node it got.
    EXPECT_TRUE(containertest::hasAssertReport(capture, kFile, "pNode",
                                               kMapName + "::createNodeAndInsert"));

    // The map goes on working; the level raised for the lost node disturbs nothing.
    m.insert(missing, fakeLogger(3), true);
    m.insert(key(u"SOA"), fakeLogger(4), true);
    EXPECT_EQ(
        (std::vector<std::pair<std::u16string, core::log::logger*>>{
            {u"ALWAYS", fakeLogger(1)}, {u"ORVOLOG", fakeLogger(3)}, {u"SOA", fakeLogger(4)}}),
        walk(m));
}

TEST_F(MapTest, MapWithoutAHeaderReportsEveryOperation) {
    // Set before the map is constructed, so that the header is the block refused.
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    {
        LoggerMap m;
        // The allocator works again from here, so the failures that follow come from the absent
        // header alone.
        platform::clearAllocationFaults();
        EXPECT_TRUE(m.insert(key(u"SOA"), fakeLogger(1), true) == m.end());
        EXPECT_EQ(0, m.getLevel());
        m.removeAll();
    }
    EXPECT_EQ(0, blocksNow());
    // The second removeAll report comes from the destructor, which empties the map again at the
    // end of the scope.
    EXPECT_TRUE(containertest::hasInternalReports(
        capture,
        {{"sdk/inc/core/container/memory.h", "ptr != NULL", "core::container::memory::Allocate"},
         {kFile, "m_pHeader != NULL", kMapName + "::__ctor"},
         {kFile, "m_pHeader != NULL", kMapName + "::insert"},
         {kFile, "m_pHeader != NULL", kMapName + "::getLevel"},
         {kFile, "m_pHeader != NULL", kMapName + "::removeAll"},
         {kFile, "m_pHeader != NULL", kMapName + "::removeAll"}}));
}

TEST_F(MapTest, BadLevelAndNullNodeAreReported) {
    LoggerMap m;
    m.setLevel(3);
    // The accepted range ends at 254; a refused level leaves the earlier 3 in place.
    m.setLevel(255);
    EXPECT_EQ(3, m.getLevel());
    m.DeallocateSkipNode(nullptr);
    // The null node released nothing, and the header is still the only block.
    EXPECT_EQ(1, blocksNow());
    EXPECT_TRUE(containertest::hasInternalReports(
        capture, {{kFile, "m_pHeader != NULL && level < 255", kMapName + "::setLevel"},
                  {kFile, "pToDelete", kMapName + "::DeallocateSkipNode"}}));
}

}  // namespace
