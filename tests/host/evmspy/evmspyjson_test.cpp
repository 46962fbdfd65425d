// evmspy --json gives each message's decoded fields under the Wireshark dissector's names: for
// one message of each of the seventeen kinds, every field of the dissector that tshark shows for
// the message's bytes is in the JSON object's "fields" with the same value, and the object has
// no field that the dissector does not give. The dissector's names are read from the dissector
// itself, so that a field added to one and not to the other is found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "buscapture/messagekinds.h"
#include "capturetest.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

// Message bytes built field by field, least significant byte first.
class Bytes {
public:
    // Each call returns the object itself, so that a payload can be written as one chain in the
    // order of its fields.
    Bytes& u8(uint32_t value) { return put(value, 1); }
    Bytes& u16(uint32_t value) { return put(value, 2); }
    Bytes& u32(uint32_t value) { return put(value, 4); }
    // The low half goes first, which keeps the whole value in least-significant-first order.
    Bytes& u64(unsigned long long value) {
        put(static_cast<uint32_t>(value), 4);
        return put(static_cast<uint32_t>(value >> 32), 4);
    }
    // A 16-bit text with its terminating null character; its size in bytes comes first when
    // sized.
    Bytes& text(const std::u16string& text, bool sized = false) {
        // The size counts bytes and includes the null: "One" gives 8, and an empty text gives 2.
        if (sized) u32(static_cast<uint32_t>(2 * (text.size() + 1)));
        for (char16_t c : text) u16(c);
        return u16(0);
    }
    // A reference into the object. At the end of a chain on a temporary it must be copied in the
    // same statement, as the callers here do by putting it into a vector.
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    // Writes the low width bytes of the value: put(258, 2) gives 02 01.
    Bytes& put(uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            m_bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        return *this;
    }
    std::vector<unsigned char> m_bytes;
};

// The size as text() would write it, for the perform-interaction request, where the sizes of three
// prompts stand together ahead of their texts.
uint32_t size16(const std::u16string& text) { return static_cast<uint32_t>(2 * (text.size() + 1)); }

// The members of the "fields" object of one JSON line, each value as tshark -T fields prints
// a field: numbers and texts as they are, an array's elements joined by commas.
std::map<std::string, std::string> fieldsOf(const std::string& line, std::string* problem) {
    // A small reader for the flat object evmspy writes, not for JSON in general: members are
    // texts, numbers or arrays of these, and a nested object is not expected. Trouble is reported
    // through problem, which is left as it was when there is none.
    std::map<std::string, std::string> fields;
    size_t at = line.find("\"fields\":{");
    if (at == std::string::npos) {
        *problem = "no \"fields\" object";
        return fields;
    }
    // Past the ten characters of "fields":{ to the first member's opening quote.
    at += 10;
    // Reads one value from at, adds it to out and leaves at on the character after it. It adds and
    // does not replace, so that the elements of an array can gather in one string.
    auto value = [&](std::string* out) {
        if (line[at] == '"') {
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                // After a backslash the next character is taken as it is, so \" gives a quote and
                // does not end the text.
                if (line[at] == '\\') {
                    ++at;
                    if (line[at] == 'u') {
                        const std::string code = line.substr(at + 1, 4);
                        *out += static_cast<char>(strtoul(code.c_str(), nullptr, 16));
                        // Leaves at on the last of the four digits; the loop's own step then moves
                        // past it.
                        at += 4;
                        continue;
                    }
                }
                *out += line[at];
            }
            ++at;
            return;
        }
        // A number has no closing mark, so it ends at the comma or bracket after it, which is left
        // for the caller to read.
        while (at < line.size() && line[at] != ',' && line[at] != '}' && line[at] != ']')
            *out += line[at++];
    };
    while (at < line.size() && line[at] != '}') {
        if (line[at] == ',') ++at;
        const size_t end = line.find('"', at + 1);
        const std::string name = line.substr(at + 1, end - at - 1);
        at = end + 2;  // past the quote and the colon
        std::string shown;
        // An array becomes one string with commas between its elements, [7,8] giving 7,8, to match
        // the aggregator that tshark is given below.
        if (line[at] == '[') {
            ++at;
            while (line[at] != ']') {
                if (line[at] == ',') {
                    shown += ',';
                    ++at;
                }
                value(&shown);
            }
            ++at;
        } else {
            value(&shown);
        }
        // The map would hide a repeated name by keeping the last value, so it is reported here.
        if (fields.count(name)) *problem = "the field " + name + " twice";
        fields[name] = shown;
    }
    return fields;
}

// The dissector's field names, in its order.
std::vector<std::string> dissectorFields() {
    // The names come from the text of the Lua source: the first argument of each ProtoField
    // constructor whose name starts with evm. and uses small letters, dots and underscores. The
    // text and the pattern are kept in named variables because the iterator refers to both while
    // it runs.
    const std::string lua = capturetest::readFile(capturetest::dissectorPath());
    const std::regex field(R"re(ProtoField\.[a-z0-9]+\("(evm\.[a-z_.]+)")re");
    std::vector<std::string> names;
    for (std::sregex_iterator m(lua.begin(), lua.end(), field), end; m != end; ++m)
        names.push_back((*m)[1].str());
    return names;
}

// tshark shows these in hexadecimal (base.HEX); the JSON holds their numbers.
const std::set<std::string> kHexFields = {"evm.dst",        "evm.src",   "evm.cookie.sequence",
                                          "evm.payload_id", "evm.magic", "evm.bt.address"};

TEST(EvmspyJsonTest, TheFieldsOfEverySeventeenKindsAreTheDissectors) {
    if (capturetest::tsharkPath().empty())
        GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it: apt-get install "
                        "tshark)";
    // The accent in the display text makes the comparison cover a character outside ASCII.
    const std::u16string initial = u"Say a name", help = u"Help", timeout = u"Time out",
                         display = u"Caf\u00e9";
    // The order is fixed by the message's layout: the application identifier, the sizes of three
    // prompts, the number of grammars, the three texts, two grammar identifiers, the activity, the
    // timeout, the sized display text and two help items. A help item is a sized name, two numbers
    // and another sized text, empty in the second. Two grammars and two items make fields that
    // occur more than once; negative and very large numbers show whether both sides agree on the
    // sign.
    const std::vector<unsigned char> perform = Bytes()
                                                   .u32(static_cast<uint32_t>(-12))
                                                   .u32(size16(initial))
                                                   .u32(size16(help))
                                                   .u32(size16(timeout))
                                                   .u32(2)
                                                   .text(initial)
                                                   .text(help)
                                                   .text(timeout)
                                                   .u32(501)
                                                   .u32(0xFFFFFFF0)
                                                   .u16(258)
                                                   .u32(30)
                                                   .text(display, true)
                                                   .u32(2)
                                                   .text(u"One", true)
                                                   .u32(7)
                                                   .u32(static_cast<uint32_t>(-1))
                                                   .text(u"img1", true)
                                                   .text(u"Two", true)
                                                   .u32(8)
                                                   .u32(3)
                                                   .text(u"", true)
                                                   .bytes();
    // One row for each of the seventeen kinds. Values are chosen to show differences: negative
    // numbers, reserved bytes that are not zero, a text with quotes that JSON must escape, and
    // kinds with no payload at all.
    const struct {
        uint32_t payloadId;  // 0: the VR pop-up's plain message
        std::vector<unsigned char> payload;
    } kinds[] = {
        {0x7007100, Bytes().u32(77247).u16(67).u16(0x1234).bytes()},
        {0x7007000, Bytes().u32(76247).u16(67).bytes()},  // without its reserved bytes
        {0x7006f00, {}},
        {0x7007a00, Bytes().u8(1).bytes()},
        {0x7006a00, Bytes().u32(1).u32(static_cast<uint32_t>(-2)).bytes()},
        {0, Bytes().u32(0xABCD).bytes()},
        {0x7004c00, Bytes().u32(215).u32(0x01020304).u64(0x001122334455ull).bytes()},
        {0x7004d00, {}},
        {0x7007400, Bytes().u32(static_cast<uint32_t>(-7)).bytes()},
        {0x7007600, Bytes().u32(8).bytes()},
        {0x7006600, Bytes().u32(15201).u32(static_cast<uint32_t>(-5)).u32(16203).bytes()},
        {0x7006700, Bytes().u32(2).bytes()},
        {0x7006800, Bytes().u8(0).bytes()},
        {0x7006900,
         Bytes().u32(7).u32(static_cast<uint32_t>(-3)).text(u"open \"it\"", true).bytes()},
        {0x7006300, perform},
        {0x7006500, Bytes().u32(static_cast<uint32_t>(-1)).bytes()},
        {0x7006400, {}},
    };
    std::vector<capturetest::Recorded> recorded;
    unsigned long long stamp = 1700000000000000000ull;
    uint32_t sequence = 0x07090000;
    for (const auto& kind : kinds) {
        std::vector<unsigned char> message;
        // The plain message has the 12-byte header alone before its payload: event identifier
        // 166001, priority 0 and the size, with no addresses, cookie or magic word.
        if (kind.payloadId == 0) {
            const uint32_t size = static_cast<uint32_t>(kind.payload.size());
            message = Bytes().u32(166001).u32(0).u32(size).bytes();
            message.insert(message.end(), kind.payload.begin(), kind.payload.end());
        } else {
            // The sequence is raised before use, so the first framework message has 0x07090001 and
            // no two are alike.
            message = capturetest::frameworkMessage(0x40001, 0x70009, ++sequence, kind.payloadId,
                                                    kind.payload);
        }
        recorded.push_back({stamp += 1000000, message});
    }
    const std::string folder = evmdtest::makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string capture = folder + "/kinds.pcapng";
    // evmspy and tshark read this same file, so a difference between them comes from the decoding
    // and not from the bytes.
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf(recorded)));

    const evmdtest::ProgramRun json = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--json", "--read", capture}, {}, capturetest::kTimeoutMs);
    ASSERT_EQ(0, json.exitCode) << json.err;
    const std::vector<std::string> objects = capturetest::lines(json.out);
    // One object for each message, in order: the comparison below pairs line i of one program with
    // line i of the other.
    ASSERT_EQ(recorded.size(), objects.size()) << json.out;

    // The pi.help_item field is the subtree of an item, without a value of its own.
    std::vector<std::string> names;
    for (const std::string& name : dissectorFields())
        if (name != "evm.pi.help_item") names.push_back(name);
    // If the pattern no longer matched the dissector's source, the list would be short or empty
    // and the value comparison would check next to nothing; this bound stops that.
    ASSERT_GT(names.size(), 60u);
    // Asks for all occurrences of a field in a packet, joined by commas, which is the form
    // fieldsOf() gives an array.
    std::vector<std::string> arguments = {"-T",           "fields", "-E",
                                          "occurrence=a", "-E",     "aggregator=,"};
    for (const std::string& name : names) {
        arguments.push_back("-e");
        arguments.push_back(name);
    }
    const evmdtest::ProgramRun fields = capturetest::tshark(folder, capture, arguments);
    ASSERT_EQ(0, fields.exitCode) << fields.err;
    const std::vector<std::string> packets = capturetest::lines(fields.out);
    ASSERT_EQ(recorded.size(), packets.size()) << fields.out;

    std::set<std::string> kindsSeen;
    const std::set<std::string> known(names.begin(), names.end());
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1) + ": " + objects[i]);
        std::string problem;
        const std::map<std::string, std::string> ours = fieldsOf(objects[i], &problem);
        EXPECT_EQ("", problem);
        // One direction of the comparison: a member of the JSON object that the dissector does not
        // declare fails here, which a walk over the dissector's names would miss.
        for (const auto& member : ours) EXPECT_TRUE(known.count(member.first)) << member.first;
        std::vector<std::string> theirs;
        std::string value;
        // The tab added at the end closes the last column. Empty columns are kept, so that column
        // f belongs to names[f] even when most fields are absent from a packet.
        for (char c : packets[i] + "\t") {
            if (c != '\t') {
                value += c;
                continue;
            }
            theirs.push_back(value);
            value.clear();
        }
        ASSERT_EQ(names.size(), theirs.size()) << packets[i];
        for (size_t f = 0; f < names.size(); ++f) {
            SCOPED_TRACE(names[f]);
            std::string expected = theirs[f];
            // The magic word, for one, comes from tshark as 0xcafed00d and stands in the JSON as
            // 3405697037. An empty column is left alone, since converting it would turn an absent
            // field into 0.
            if (kHexFields.count(names[f]) && !expected.empty())
                expected = std::to_string(strtoull(expected.c_str(), nullptr, 16));
            const auto found = ours.find(names[f]);
            // A field missing from the JSON counts as an empty text, which is also what tshark
            // prints for a field the packet lacks. So a field has to be present on both sides with
            // one value, or have none on either.
            EXPECT_EQ(expected, found == ours.end() ? std::string() : found->second);
        }
        const auto kind = ours.find("evm.kind");
        if (kind != ours.end()) kindsSeen.insert(kind->second);
        // A decoded payload: every message here is whole.
        EXPECT_EQ(std::string::npos, objects[i].find("\"malformed\"")) << objects[i];
    }
    size_t count = 0;
    // The program's own table of kinds is the measure here, not the list above: a kind added to
    // the table without a message in this test makes the two sets differ.
    const buscapture::MessageKind* all = buscapture::messageKinds(&count);
    std::set<std::string> every;
    for (size_t k = 0; k < count; ++k) every.insert(all[k].name);
    // Counting the set and not the table also shows that no two kinds share a name.
    EXPECT_EQ(17u, every.size());
    EXPECT_EQ(every, kindsSeen);
    evmdtest::removeTree(folder);
}

}  // namespace
