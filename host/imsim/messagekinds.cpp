// The kinds' table and their payload layouts. Fixed kinds lay their fields out one after another
// in the table's order with the reserved bytes of the two VR resource kinds and of the
// Bluetooth connection; the command and the perform-interaction request carry counted texts.
#include "messagekinds.h"

#include <cstdio>

#include "common/hosttext.h"
#include "common/rawmessage.h"
#include "platform/littleendian.h"

namespace imsim {

namespace {

using platform::le::read16;
using platform::le::read32;
using platform::le::read64;

const uint32_t kPlainPopupEventId = 166001;
const size_t kHeaderSize = 12;
const size_t kFrameworkHead = 32;  // header, addresses, cookie, payload identifier
const size_t kMagicSize = 4;

std::vector<KindSpec> makeKinds() {
    const FieldType u8 = FieldType::u8, u16 = FieldType::u16, u32 = FieldType::u32,
                    i32 = FieldType::i32, u64 = FieldType::u64, text = FieldType::text,
                    words = FieldType::wordList, items = FieldType::helpItems;
    return {
        {"ConnectBluetoothDevice",
         0x7004c00,
         0,
         {{"connectionType", u32}, {"bluetoothAddress", u64}},
         16,
         16},
        {"PairPhone", 0x7004d00, 0, {}, 0, 0},
        {"BrevixPerformInteraction",
         0x7006300,
         0,
         {{"appId", i32},
          {"initialPrompt", text},
          {"helpPrompt", text},
          {"timeoutPrompt", text},
          {"grammarIds", words},
          {"activityId", u16},
          {"timeout", u32},
          {"initialDisplayText", text},
          {"helpItems", items}},
         kVariableReads,
         0},
        {"BrevixCancelPerformInteraction", 0x7006400, 0, {}, 0, 0},
        {"BrevixPerformInteractionResult", 0x7006500, 0, {{"resultType", i32}}, 4, 4},
        {"BrevixAppControl",
         0x7006600,
         0,
         {{"appControl", u32}, {"appId", i32}, {"appControlReason", u32}},
         12,
         12},
        {"BrevixAppsMenu", 0x7006700, 0, {{"appsMenuCommand", i32}}, 4, 4},
        {"BrevixNotification", 0x7006800, 0, {{"activateNotifications", u8}}, 1, 1},
        {"BrevixCommand",
         0x7006900,
         0,
         {{"grammarId", i32}, {"commandId", i32}, {"commandString", text}},
         kVariableReads,
         0},
        {"PTTOverride",
         0x7006a00,
         0,
         {{"pttControlType", i32}, {"pttOverrideKeyPressType", i32}},
         8,
         8},
        {"VrResourceRevoked", 0x7006f00, 0, {}, 0, 0},
        {"VrResourceResult", 0x7007000, 0, {{"vrResourceResult", u32}, {"activity", u16}}, 6, 8},
        {"VrResourceControl", 0x7007100, 0, {{"vrResourceControl", u32}, {"activity", u16}}, 6, 8},
        {"PhoneDeviceReady", 0x7007400, 0, {{"deviceId", i32}}, 4, 4},
        {"MediaDeviceReady", 0x7007600, 0, {{"deviceId", i32}}, 4, 4},
        {"VRSessionStatus", 0x7007a00, 0, {{"isVrSessionActive", u8}}, 1, 1},
        {"VrPopupClosed", 0, kPlainPopupEventId, {}, 0, 0},
    };
}

size_t fixedSize(FieldType type) {
    switch (type) {
    case FieldType::u8: return 1;
    case FieldType::u16: return 2;
    case FieldType::u32:
    case FieldType::i32: return 4;
    case FieldType::u64: return 8;
    default: return 0;
    }
}

const FieldValue& valueOf(const FieldValues& values, const char* name) {
    static const FieldValue none;
    const auto found = values.find(name);
    return found == values.end() ? none : found->second;
}

class Writer {
public:
    void integer(FieldType type, uint64_t value) {
        const size_t size = fixedSize(type);
        for (size_t i = 0; i < size; ++i) m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void word(uint32_t value) { integer(FieldType::u32, value); }
    // The byte count (terminating null character included), then the characters.
    void countedText(const std::string& utf8) {
        const std::vector<WCHAR> wide = hostutil::fromUtf8(utf8);
        word(static_cast<uint32_t>(wide.size() * 2));
        characters(wide);
    }
    void characters(const std::vector<WCHAR>& wide) {
        for (WCHAR c : wide) integer(FieldType::u16, c);
    }
    void zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads within the payload; every read past its end fails and leaves the reader failed.
class Reader {
public:
    Reader(const uint8_t* payload, size_t size) : m_payload(payload), m_size(size) {}

    bool take(size_t length, const uint8_t** at) {
        if (!m_ok || length > m_size - m_position) return m_ok = false;
        *at = m_payload + m_position;
        m_position += length;
        return true;
    }
    bool integer(FieldType type, uint64_t* value) {
        const uint8_t* at = nullptr;
        if (!take(fixedSize(type), &at)) return false;
        switch (type) {
        case FieldType::u8: *value = at[0]; break;
        case FieldType::u16: *value = read16(at); break;
        case FieldType::u64: *value = read64(at); break;
        default: *value = read32(at); break;
        }
        return true;
    }
    bool word(uint32_t* value) {
        uint64_t wide = 0;
        if (!integer(FieldType::u32, &wide)) return false;
        *value = static_cast<uint32_t>(wide);
        return true;
    }
    // size bytes of 16-bit characters; the text ends at the first null character.
    bool characters(uint32_t size, std::string* text) {
        const uint8_t* at = nullptr;
        if (!take(size, &at)) return false;
        std::vector<WCHAR> wide;
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            const WCHAR c = read16(at + i);
            if (c == 0) break;
            wide.push_back(c);
        }
        wide.push_back(0);
        *text = hostutil::toUtf8(wide.data());
        return true;
    }
    bool countedText(std::string* text) {
        uint32_t size = 0;
        return word(&size) && characters(size, text);
    }

private:
    const uint8_t* m_payload;
    size_t m_size;
    size_t m_position = 0;
    bool m_ok = true;
};

std::vector<uint8_t> performInteractionPayload(const FieldValues& values) {
    Writer out;
    out.word(static_cast<uint32_t>(valueOf(values, "appId").number));
    const char* prompts[] = {"initialPrompt", "helpPrompt", "timeoutPrompt"};
    std::vector<std::vector<WCHAR>> wide;
    for (const char* prompt : prompts)
        wide.push_back(hostutil::fromUtf8(valueOf(values, prompt).text));
    for (const auto& text : wide) out.word(static_cast<uint32_t>(text.size() * 2));
    const std::vector<uint32_t>& grammars = valueOf(values, "grammarIds").words;
    out.word(static_cast<uint32_t>(grammars.size()));
    for (const auto& text : wide) out.characters(text);
    for (uint32_t grammar : grammars) out.word(grammar);
    out.integer(FieldType::u16, valueOf(values, "activityId").number);
    out.word(static_cast<uint32_t>(valueOf(values, "timeout").number));
    out.countedText(valueOf(values, "initialDisplayText").text);
    const std::vector<HelpItem>& items = valueOf(values, "helpItems").items;
    out.word(static_cast<uint32_t>(items.size()));
    for (const HelpItem& item : items) {
        out.countedText(item.name);
        out.word(item.id);
        out.word(static_cast<uint32_t>(item.imageType));
        out.countedText(item.imageName);
    }
    return std::move(out.bytes());
}

bool readPerformInteraction(Reader& in, FieldValues* values) {
    uint32_t appId = 0, sizes[3] = {0, 0, 0}, grammarCount = 0;
    if (!in.word(&appId)) return false;
    (*values)["appId"].number = appId;
    for (uint32_t& size : sizes)
        if (!in.word(&size)) return false;
    if (!in.word(&grammarCount)) return false;
    const char* prompts[] = {"initialPrompt", "helpPrompt", "timeoutPrompt"};
    for (int i = 0; i < 3; ++i)
        if (!in.characters(sizes[i], &(*values)[prompts[i]].text)) return false;
    std::vector<uint32_t>& grammars = (*values)["grammarIds"].words;
    for (uint32_t i = 0; i < grammarCount; ++i) {
        uint32_t grammar = 0;
        if (!in.word(&grammar)) return false;
        grammars.push_back(grammar);
    }
    if (!in.integer(FieldType::u16, &(*values)["activityId"].number)) return false;
    if (!in.integer(FieldType::u32, &(*values)["timeout"].number)) return false;
    if (!in.countedText(&(*values)["initialDisplayText"].text)) return false;
    uint32_t itemCount = 0;
    if (!in.word(&itemCount)) return false;
    std::vector<HelpItem>& items = (*values)["helpItems"].items;
    for (uint32_t i = 0; i < itemCount; ++i) {
        HelpItem item;
        uint32_t imageType = 0;
        if (!in.countedText(&item.name) || !in.word(&item.id) || !in.word(&imageType) ||
            !in.countedText(&item.imageName))
            return false;
        item.imageType = static_cast<int32_t>(imageType);
        items.push_back(item);
    }
    return true;
}

}  // namespace

const std::vector<KindSpec>& allKinds() {
    static const std::vector<KindSpec> kinds = makeKinds();
    return kinds;
}

const KindSpec* kindNamed(const std::string& name) {
    for (const KindSpec& kind : allKinds())
        if (name == kind.name) return &kind;
    return nullptr;
}

const KindSpec* kindWithPayloadId(uint32_t payloadId) {
    if (payloadId == 0) return nullptr;
    for (const KindSpec& kind : allKinds())
        if (kind.payloadId == payloadId) return &kind;
    return nullptr;
}

const FieldSpec* fieldOf(const KindSpec& kind, const std::string& name) {
    for (const FieldSpec& field : kind.fields)
        if (name == field.name) return &field;
    return nullptr;
}

const KindSpec& vrResourceResultKind() { return *kindNamed("VrResourceResult"); }
const KindSpec& vrResourceControlKind() { return *kindNamed("VrResourceControl"); }

bool isInteger(FieldType type) { return fixedSize(type) != 0; }

void fieldRange(FieldType type, long long* minimum, long long* maximum) {
    *minimum = 0;
    switch (type) {
    case FieldType::u8: *maximum = 0xFF; break;
    case FieldType::u16: *maximum = 0xFFFF; break;
    case FieldType::u32: *maximum = 0xFFFFFFFFll; break;
    case FieldType::i32:
        *minimum = -0x80000000ll;
        *maximum = 0x7FFFFFFFll;
        break;
    case FieldType::u64: *maximum = 0x7FFFFFFFFFFFFFFFll; break;
    default: *maximum = 0; break;
    }
}

std::vector<uint8_t> buildPayload(const KindSpec& kind, const FieldValues& values) {
    if (kind.payloadId == 0x7006300) return performInteractionPayload(values);
    Writer out;
    for (const FieldSpec& field : kind.fields) {
        const FieldValue& value = valueOf(values, field.name);
        if (field.type == FieldType::text) {
            out.countedText(value.text);
            continue;
        }
        // The Bluetooth connection's four reserved bytes lie between its two fields.
        if (field.type == FieldType::u64) out.zeros((8 - out.bytes().size() % 8) % 8);
        out.integer(field.type, value.number);
    }
    if (out.bytes().size() < kind.payloadSize) out.zeros(kind.payloadSize - out.bytes().size());
    return std::move(out.bytes());
}

std::vector<uint8_t> buildMessage(const KindSpec& kind, const FieldValues& values,
                                  uint32_t destination, uint32_t source, uint32_t sequence) {
    const std::vector<uint8_t> payload = buildPayload(kind, values);
    if (kind.plainEventId) {
        std::vector<uint8_t> bytes(kHeaderSize, 0);
        platform::le::write32(bytes.data() + 0, kind.plainEventId);
        platform::le::write32(bytes.data() + 8, static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }
    return hostutil::buildFrameworkMessage(destination, source, 3, sequence, kind.payloadId,
                                           payload);
}

const KindSpec* kindOfMessage(const uint8_t* message, size_t length) {
    if (length < kHeaderSize) return nullptr;
    const uint32_t eventId = read32(message);
    if (eventId == kPlainPopupEventId) return kindNamed("VrPopupClosed");
    if (eventId - 100000u > 30999u || length < kFrameworkHead) return nullptr;
    return kindWithPayloadId(read32(message + 28));
}

bool payloadOf(const uint8_t* message, size_t length, const uint8_t** payload, size_t* size) {
    if (length < kHeaderSize) return false;
    const uint32_t eventId = read32(message);
    if (eventId - 100000u > 30999u) {
        *payload = message + kHeaderSize;
        *size = length - kHeaderSize;
        return true;
    }
    if (length < kFrameworkHead + kMagicSize) return false;
    *payload = message + kFrameworkHead;
    *size = length - kFrameworkHead - kMagicSize;
    return true;
}

bool readPayload(const KindSpec& kind, const uint8_t* payload, size_t size, FieldValues* values) {
    Reader in(payload, size);
    if (kind.payloadId == 0x7006300) return readPerformInteraction(in, values);
    size_t position = 0;
    for (const FieldSpec& field : kind.fields) {
        FieldValue& value = (*values)[field.name];
        if (field.type == FieldType::text) {
            if (!in.countedText(&value.text)) return false;
            continue;
        }
        if (field.type == FieldType::u64) {
            const size_t gap = (8 - position % 8) % 8;
            const uint8_t* skipped = nullptr;
            if (!in.take(gap, &skipped)) return false;
            position += gap;
        }
        if (!in.integer(field.type, &value.number)) return false;
        position += fixedSize(field.type);
    }
    return true;
}

// A text between quotes with its quotes, backslashes and control characters escaped, so that
// it never breaks a line.
std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string describeValue(const FieldSpec& field, const FieldValue& value) {
    std::string text = std::string(field.name) + " ";
    switch (field.type) {
    case FieldType::text: return text + quotedText(value.text);
    case FieldType::i32: return text + std::to_string(static_cast<int32_t>(value.number));
    case FieldType::wordList: {
        text += "[";
        for (size_t i = 0; i < value.words.size(); ++i)
            text += (i ? ", " : "") + std::to_string(value.words[i]);
        return text + "]";
    }
    case FieldType::helpItems: {
        text += "[";
        for (size_t i = 0; i < value.items.size(); ++i)
            text += (i ? ", " : "") + quotedText(value.items[i].name);
        return text + "]";
    }
    default: return text + std::to_string(value.number);
    }
}

}  // namespace imsim
