// The counted print against the print family's table of cases: each case printed with room
// enough, with a count of 8, with a count equal to its length and with a count of 0, every
// character and result as the family gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printfamilycases.h"
#include "platform/text.h"
#include "support/wtext.h"

using testsupport::W;
using testsupport::WText;

namespace {

typedef printfamily::Case<WCHAR> Case;

const std::vector<Case>& familyCases() {
    static const std::vector<Case> cases = printfamily::cases<WCHAR, long double>();
    return cases;
}

const WCHAR kUntouched = 0xAAAA;

struct Printed {
    int result;
    std::vector<WCHAR> buffer;  // the whole buffer, untouched characters included
};

Printed printInto(const Case& c, size_t count) {
    Printed printed;
    printed.buffer.assign(600, kUntouched);
    printed.result =
        c.call(_snwprintf, printed.buffer.data(), count, reinterpret_cast<const WCHAR*>(c.format));
    return printed;
}

TEST(PrintFamilyTest, EveryCaseWithRoomEnoughIsTheFamilysText) {
    for (const Case& c : familyCases()) {
        SCOPED_TRACE(testing::Message() << c.group << ": " << W(c.format));
        const WText expected = W(c.expected);
        const Printed printed = printInto(c, 512);
        ASSERT_EQ(printed.result, static_cast<int>(expected.size()));
        EXPECT_EQ(W(printed.buffer.data(), expected.size()), expected);
        EXPECT_EQ(printed.buffer[expected.size()], 0);
    }
}

// The counted print's conventions: the text and its zero when both fit; exactly count
// characters, no zero and the count when the text has count characters; count characters, no
// zero and -1 when it is longer; nothing written past the count.
TEST(PrintFamilyTest, EveryCaseCountedAsTheFamilyCountsIt) {
    for (const Case& c : familyCases()) {
        const WText expected = W(c.expected);
        const size_t length = expected.size();
        for (size_t count : {size_t(8), length, size_t(0)}) {
            SCOPED_TRACE(testing::Message()
                         << c.group << ": " << W(c.format) << ", count " << count);
            const Printed printed = printInto(c, count);
            const size_t stored = count < length ? count : length;
            EXPECT_EQ(W(printed.buffer.data(), stored), W(expected.c_str(), stored));
            if (length < count) {
                EXPECT_EQ(printed.result, static_cast<int>(length));
                EXPECT_EQ(printed.buffer[length], 0);
                EXPECT_EQ(printed.buffer[length + 1], kUntouched);
            } else if (length == count) {
                EXPECT_EQ(printed.result, static_cast<int>(length));
                EXPECT_EQ(printed.buffer[length], kUntouched);
            } else {
                EXPECT_EQ(printed.result, -1);
                EXPECT_EQ(printed.buffer[count], kUntouched);
            }
        }
    }
}

}  // namespace
