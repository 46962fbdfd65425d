// The model's rows of the bus and the times of its labels.
#include <gtest/gtest.h>

#include "timeline/flowmodel.h"

namespace {

// Builds small flow models by hand, has addPartiesOfMarks derive the rows from the marks'
// addresses, and asks markRow and partyRow where a mark or an address lands. between() sets just
// the two addresses and leaves the other fields of the mark at their defaults. The texts of times
// are checked apart from that, from a table.
timeline::BusMark between(const std::string& source, const std::string& destination) {
    timeline::BusMark mark;
    mark.source = source;
    mark.destination = destination;
    return mark;
}

TEST(FlowModelTest, EachAddressGetsARowInTheOrderItFirstAppears) {
    timeline::FlowModel model;
    // A party entered beforehand keeps row 0 and its name, although 7.9 comes first among the
    // marks.
    model.parties = {{"4.1", "the library"}};
    model.marks = {between("7.9", "4.1"), between("", ""), between("4.1", "2.3")};
    timeline::addPartiesOfMarks(&model);
    ASSERT_EQ(model.parties.size(), 4u);
    const char* const addresses[] = {"4.1", "7.9", "-", "2.3"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(model.parties[i].address, addresses[i]);
    EXPECT_EQ(model.parties[0].name, "the library");
    EXPECT_EQ(model.parties[2].name, "no addresses");
    // A mark sits in its source's row: 7.9 gives 1, and the mark from 4.1 to 2.3 gives 0.
    EXPECT_EQ(timeline::markRow(model, model.marks[0]), 1);
    EXPECT_EQ(timeline::markRow(model, model.marks[1]), 2);
    EXPECT_EQ(timeline::markRow(model, model.marks[2]), 0);
}

TEST(FlowModelTest, PastTheLastRowTheOtherAddressesShareOne) {
    timeline::FlowModel model;
    for (int group = 1; group <= 12; ++group)
        model.marks.push_back(between(std::to_string(group) + ".1", ""));
    timeline::addPartiesOfMarks(&model);
    ASSERT_EQ(model.parties.size(), timeline::kMaxParties);
    EXPECT_EQ(model.parties.back().name, "others");
    EXPECT_EQ(timeline::partyRow(model, "7.1"), 6);
    // 7.1 is the seventh address and still has row 6 to itself; from the eighth on they share row
    // 7.
    EXPECT_EQ(timeline::partyRow(model, "8.1"), 7);
    EXPECT_EQ(timeline::partyRow(model, "12.1"), 7);
    EXPECT_EQ(timeline::partyRow(model, ""), -1);
}

TEST(FlowModelTest, SecondsToTheMillisecondAndWhole) {
    // The label is cut, not rounded: -1500 gives -0.001. The whole form goes to six decimals when
    // microseconds are left over, so 2081000 stays 2.081.
    const struct {
        timeline::Micros at;
        const char* label;
        const char* whole;
    } cases[] = {{0, "0.000 s", "0.000 s"},
                 {2081000, "2.081 s", "2.081 s"},
                 {2081345, "2.081 s", "2.081345 s"},
                 {-1500, "-0.001 s", "-0.001500 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(timeline::secondsText(c.at), c.label);
        EXPECT_EQ(timeline::preciseSecondsText(c.at), c.whole);
    }
}

}  // namespace
