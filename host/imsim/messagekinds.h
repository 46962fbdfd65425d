// The seventeen message kinds of the interaction manager's interface as imsim's scenarios name
// them: each kind's name (its accessor class without "MessageAccessor"), its payload identifier,
// its fields in payload order with their types, and how many payload bytes its class reads.
// From this one table imsim builds a message of any kind from field values, reads the field
// values back out of a received message, and tells a kind by name or payload identifier.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace imsim {

enum class FieldType {
    u8,
    u16,
    u32,
    i32,
    u64,
    text,       // 16-bit characters with a terminating null character
    wordList,   // unsigned 32-bit words
    helpItems,  // the perform-interaction request's help item records
};

struct FieldSpec {
    const char* name;
    FieldType type;
};

struct HelpItem {
    std::string name;  // UTF-8
    uint32_t id = 0;
    int32_t imageType = -1;
    std::string imageName;

    bool operator==(const HelpItem& other) const {
        return name == other.name && id == other.id && imageType == other.imageType &&
               imageName == other.imageName;
    }
};

// One field's value; which member counts follows from the field's type. A signed field holds
// its 32-bit two's complement in number.
struct FieldValue {
    uint64_t number = 0;
    std::string text;  // UTF-8
    std::vector<uint32_t> words;
    std::vector<HelpItem> items;

    bool operator==(const FieldValue& other) const {
        return number == other.number && text == other.text && words == other.words &&
               items == other.items;
    }
    bool operator!=(const FieldValue& other) const { return !(*this == other); }
};

// Field values by field name; a field that is not there has its default value (0, an empty
// text or list; the help items' imageType -1 is a help item's own default).
typedef std::map<std::string, FieldValue> FieldValues;

struct KindSpec {
    const char* name;       // "VrResourceResult"
    uint32_t payloadId;     // 0 for the one plain kind
    uint32_t plainEventId;  // 166001 for the plain kind, 0 for the framework kinds
    std::vector<FieldSpec> fields;
    // Payload bytes its class reads; kVariableReads for the two kinds that carry texts.
    uint32_t reads;
    // The payload of a message that the system builds: at least this long (reserved bytes).
    uint32_t payloadSize;
};

const uint32_t kVariableReads = 0xFFFFFFFFu;

// Every kind, in the order of payload identifiers (the plain kind last).
const std::vector<KindSpec>& allKinds();
// nullptr when no kind has that name or payload identifier.
const KindSpec* kindNamed(const std::string& name);
const KindSpec* kindWithPayloadId(uint32_t payloadId);
// nullptr when the kind has no such field.
const FieldSpec* fieldOf(const KindSpec& kind, const std::string& name);

const KindSpec& vrResourceResultKind();
const KindSpec& vrResourceControlKind();

// The smallest and largest value an integer field takes.
void fieldRange(FieldType type, long long* minimum, long long* maximum);
bool isInteger(FieldType type);

// The payload of a message of the kind with these field values (defaults for the others).
std::vector<uint8_t> buildPayload(const KindSpec& kind, const FieldValues& values);
// A whole message of the kind: a framework message from source to destination with the cookie
// tag and sequence, or the plain kind's header and payload.
std::vector<uint8_t> buildMessage(const KindSpec& kind, const FieldValues& values,
                                  uint32_t destination, uint32_t source, uint32_t sequence);

// The kind of a whole message as delivered: a framework message whose payload identifier is in
// the table, or the plain kind's event identifier; nullptr otherwise. The magic word and the
// length are not looked at here.
const KindSpec* kindOfMessage(const uint8_t* message, size_t length);
// Every field of the kind read from the payload; false when the payload does not hold them all
// (values then holds what was read before the end).
bool readPayload(const KindSpec& kind, const uint8_t* payload, size_t size, FieldValues* values);
// The payload of a framework message (between the payload identifier and the magic word) or of
// a plain one (after the header); false when the message is shorter than its frame.
bool payloadOf(const uint8_t* message, size_t length, const uint8_t** payload, size_t* size);

// "activity 67" and the like, for the lines of a failed expectation.
std::string describeValue(const FieldSpec& field, const FieldValue& value);

// A text between quotes with its quotes, backslashes and control characters escaped, so that
// it never breaks a line.
std::string quotedText(const std::string& text);

}  // namespace imsim
