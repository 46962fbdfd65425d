// The dissector's fields of a message (see messagefields.h), in the dissector's order: the
// header, the addressing block, the magic word and the kind, then the payload's fields from a
// table of the fixed layouts or, for the command and the perform-interaction request, their
// variable ones. Nothing is read past the message's bytes.
#include "messagefields.h"

#include <stdint.h>

#include <vector>

#include "buscapture/messagekinds.h"
#include "buscapture/payloadcheck.h"
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "platform/littleendian.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagemagic.h"
#include "widetext.h"

namespace evmspy {

namespace {

// The header is three little-endian 32-bit words: the event identifier at 0, the priority at 4 and
// the size at 8. The size counts only what follows the header, so a whole message has size + 12
// equal to its length.
const size_t kHeader = 12;

// Two digits for each byte, the high half first: 0x0A gives "0a". No bytes give an empty text.
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// The members of one JSON object, in the order added.
class Members {
public:
    // The value goes in as it stands, so it has to be finished JSON already: a number, or the
    // result of quoted() or array(). Names are neither escaped nor compared with earlier ones, so
    // adding a name twice would put it in the object twice.
    void add(const char* name, const std::string& json) {
        m_out += (m_out.empty() ? "\"" : ",\"") + std::string(name) + "\":" + json;
    }
    std::string object() const { return "{" + m_out + "}"; }

private:
    std::string m_out;
};

// Only puts the quotation marks on. What is passed must need no more escaping, as hex digits or
// the result of jsonText() do.
std::string quoted(const std::string& escaped) { return "\"" + escaped + "\""; }

// The values are finished JSON, put in unchanged; no values give "[]".
std::string array(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out + "]";
}

// The payload, read field by field; every read is within it, or it fails and reads nothing.
class Payload {
public:
    Payload(const unsigned char* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    // Compares with what is left instead of adding to the position, since lengths come from the
    // message and a sum could wrap round. With 20 bytes and the position at 12, a length of
    // 0xFFFFFFFF is held against 8 and fails. The subtraction cannot go below zero, as m_at never
    // passes m_size.
    bool has(size_t length) const { return length <= m_size - m_at; }
    size_t left() const { return m_size - m_at; }
    // The position moves only on success; a failed call leaves it and *at as they were. The
    // pointer handed out points into the message's own bytes, not to a copy.
    bool take(size_t length, const unsigned char** at) {
        if (!has(length)) return false;
        *at = m_bytes + m_at;
        m_at += length;
        return true;
    }
    bool u8(uint32_t* value) { return word(1, value); }
    bool u16(uint32_t* value) { return word(2, value); }
    bool u32(uint32_t* value) { return word(4, value); }
    // The dissector's text: the characters before the terminating null character of a field of
    // size bytes, cut at the first null character.
    bool text(size_t size, std::string* json) {
        const unsigned char* at = nullptr;
        // Takes the whole field before looking for the null character, so the next read starts
        // behind the field even when its text ends early.
        if (!take(size, &at)) return false;
        std::vector<unsigned short> characters;
        // The last character's place is kept for the terminator and is not read: a size of 6 gives
        // 3 places and at most 2 characters. Adding 1 to i, rather than taking 1 from size / 2,
        // keeps sizes of 0 and 1 from wrapping; they give an empty text and still succeed.
        for (size_t i = 0; i + 1 < size / 2; ++i) {
            const unsigned short c = platform::le::read16(at + 2 * i);
            if (c == 0) break;
            characters.push_back(c);
        }
        *json = quoted(jsonText(characters.data(), characters.size()));
        return true;
    }

private:
    // The width must be 1, 2 or 4, because any width but 1 and 2 is read as 32 bits. The value is
    // left alone when the payload is too short.
    bool word(size_t width, uint32_t* value) {
        const unsigned char* at = nullptr;
        if (!take(width, &at)) return false;
        *value = width == 1   ? at[0]
                 : width == 2 ? platform::le::read16(at)
                              : platform::le::read32(at);
        return true;
    }

    // Borrowed from the caller; the bytes must outlive this object.
    const unsigned char* m_bytes;
    size_t m_size;
    // Moved by take() alone, and never beyond m_size; has() and left() rely on that.
    size_t m_at = 0;
};

std::string unsignedJson(uint32_t value) { return std::to_string(value); }
// Shows the same 32 bits as a two's complement number: 0xFFFFFFFF becomes -1.
std::string signedJson(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

// A field of a fixed layout: its name, its width in bytes and how it is shown.
enum class Shown { unsignedNumber, signedNumber, bytes, optionalBytes };
struct FixedField {
    const char* name;
    // Also how far the reading moves on, so it must be right even for a field that is only shown
    // as bytes.
    size_t width;
    Shown shown;
};
struct FixedLayout {
    uint32_t payloadId;
    // In the order of the payload and without gaps. No offsets are kept: each field starts where
    // the widths before it end, so leaving one out would shift all that follow.
    std::vector<FixedField> fields;
};

// The kinds whose payload has one layout; a kind of no fields has none (the revoked notice,
// the phone pairing, the cancel of an interaction). The two reserved bytes of the VR pair are
// read by nobody, and a message may end without them.
const std::vector<FixedLayout>& fixedLayouts() {
    // Built at the first call and kept for later messages. A kind that is neither in this table
    // nor one of the two variable ones shows its payload only as the hex of evm.payload.
    static const std::vector<FixedLayout> layouts = {
        {VrResourceControlMessageAccessor::PAYLOAD_ID,
         {{"evm.vr.control", 4, Shown::unsignedNumber},
          {"evm.vr.activity", 2, Shown::unsignedNumber},
          {"evm.vr.reserved", 2, Shown::optionalBytes}}},
        {VrResourceResultMessageAccessor::PAYLOAD_ID,
         {{"evm.vr.result", 4, Shown::unsignedNumber},
          {"evm.vr.activity", 2, Shown::unsignedNumber},
          {"evm.vr.reserved", 2, Shown::optionalBytes}}},
        {VRSessionStatusMessageAccessor::PAYLOAD_ID,
         {{"evm.vr.session_active", 1, Shown::unsignedNumber}}},
        {PTTOverrideMessageAccessor::PAYLOAD_ID,
         {{"evm.ptt.control_type", 4, Shown::signedNumber},
          {"evm.ptt.key_press_type", 4, Shown::signedNumber}}},
        {ConnectBluetoothDeviceMessageAccessor::PAYLOAD_ID,
         {{"evm.bt.connection_type", 4, Shown::signedNumber},
          {"evm.bt.reserved", 4, Shown::bytes},
          {"evm.bt.address", 8, Shown::unsignedNumber}}},
        {PhoneDeviceReadyMessageAccessor::PAYLOAD_ID,
         {{"evm.phone.device_id", 4, Shown::signedNumber}}},
        {MediaDeviceReadyMessageAccessor::PAYLOAD_ID,
         {{"evm.media.device_id", 4, Shown::signedNumber}}},
        {BrevixAppsMenuMessageAccessor::PAYLOAD_ID,
         {{"evm.app.menu_command", 4, Shown::signedNumber}}},
        {BrevixNotificationMessageAccessor::PAYLOAD_ID,
         {{"evm.app.activate_notifications", 1, Shown::unsignedNumber}}},
        {BrevixPerformInteractionResultMessageAccessor::PAYLOAD_ID,
         {{"evm.pi.result_type", 4, Shown::signedNumber}}},
        {BrevixAppControlMessageAccessor::PAYLOAD_ID,
         {{"evm.app.control", 4, Shown::signedNumber},
          {"evm.app.id", 4, Shown::signedNumber},
          {"evm.app.control_reason", 4, Shown::signedNumber}}},
    };
    return layouts;
}

// Walks the layout and the payload together and stops at the first field that is not there whole,
// keeping the members already added. A VrResourceResult payload of 8 bytes gives the result, the
// activity and the reserved bytes in hex; one of 6 bytes gives the first two.
void fixedFields(const FixedLayout& layout, Payload& payload, Members& members) {
    for (const FixedField& field : layout.fields) {
        const unsigned char* at = nullptr;
        if (field.shown == Shown::optionalBytes && !payload.has(field.width)) return;
        if (!payload.take(field.width, &at)) return;
        switch (field.shown) {
        // The width chooses the read, and any width but 8, 4 and 2 shows the first byte alone. The
        // branches share their widest type, so the 8-byte address keeps all its bits.
        case Shown::unsignedNumber:
            members.add(field.name, std::to_string(field.width == 8   ? platform::le::read64(at)
                                                   : field.width == 4 ? platform::le::read32(at)
                                                   : field.width == 2 ? platform::le::read16(at)
                                                                      : at[0]));
            break;
        // Reads 32 bits whatever the layout says, so a signed field must be given a width of 4.
        case Shown::signedNumber:
            members.add(field.name, signedJson(platform::le::read32(at)));
            break;
        case Shown::bytes:
        case Shown::optionalBytes: members.add(field.name, quoted(hex(at, field.width))); break;
        }
    }
}

void commandFields(Payload& payload, Members& members) {
    uint32_t grammar = 0, command = 0, size = 0;
    // The reads run from left to right, which is the order in the payload. When one of the three
    // words is missing, no member is added at all.
    if (!payload.u32(&grammar) || !payload.u32(&command) || !payload.u32(&size)) return;
    members.add("evm.app.grammar_id", signedJson(grammar));
    members.add("evm.app.command_id", signedJson(command));
    members.add("evm.app.command_size", unsignedJson(size));
    std::string text;
    // The size is in bytes, the terminator included. If the text does not fit in what is left,
    // evm.app.command_size still stands and only the text is left out.
    if (payload.text(size, &text)) members.add("evm.app.command", text);
}

// Reads the request in the order of its bytes, since every variable part sets where the next one
// begins. The first five words are shown together or not at all; after them, a part that is not
// whole ends the reading and the members before it stay.
void performInteractionFields(Payload& payload, Members& members) {
    uint32_t app = 0, initialSize = 0, helpSize = 0, timeoutSize = 0, grammars = 0;
    if (!payload.u32(&app) || !payload.u32(&initialSize) || !payload.u32(&helpSize) ||
        !payload.u32(&timeoutSize) || !payload.u32(&grammars)) {
        return;
    }
    members.add("evm.pi.app_id", signedJson(app));
    members.add("evm.pi.initial_prompt_size", unsignedJson(initialSize));
    members.add("evm.pi.help_prompt_size", unsignedJson(helpSize));
    members.add("evm.pi.timeout_prompt_size", unsignedJson(timeoutSize));
    members.add("evm.pi.grammar_count", unsignedJson(grammars));
    // The three sizes stand together ahead of the three texts, so they are paired up again here.
    // The order of the rows is the order of the texts in the payload and must not change.
    const struct {
        const char* name;
        uint32_t size;
    } prompts[] = {{"evm.pi.initial_prompt", initialSize},
                   {"evm.pi.help_prompt", helpSize},
                   {"evm.pi.timeout_prompt", timeoutSize}};
    for (const auto& prompt : prompts) {
        std::string text;
        if (!payload.text(prompt.size, &text)) return;
        members.add(prompt.name, text);
    }
    // Checks the count before the loop, by division, so that a large one can neither overflow a
    // product nor fill the vector. With 10 bytes left, 10 / 4 allows 2 identifiers and a count of
    // 3 ends the reading.
    if (grammars > payload.left() / 4) return;
    std::vector<std::string> grammarIds;
    for (uint32_t i = 0; i < grammars; ++i) {
        uint32_t id = 0;
        // Cannot fail after the check above, so the result is not looked at.
        payload.u32(&id);
        grammarIds.push_back(unsignedJson(id));
    }
    members.add("evm.pi.grammar_id", array(grammarIds));
    uint32_t activity = 0, timeout = 0, displaySize = 0, items = 0;
    // Two bytes wide, unlike the numbers around it; reading four would shift every later field.
    if (!payload.u16(&activity)) return;
    members.add("evm.pi.activity", unsignedJson(activity));
    if (!payload.u32(&timeout)) return;
    members.add("evm.pi.timeout", unsignedJson(timeout));
    if (!payload.u32(&displaySize)) return;
    members.add("evm.pi.display_text_size", unsignedJson(displaySize));
    std::string display;
    if (!payload.text(displaySize, &display)) return;
    members.add("evm.pi.display_text", display);
    if (!payload.u32(&items)) return;
    members.add("evm.pi.help_items", unsignedJson(items));
    // Each help item's fields, one array per field as the dissector repeats them.
    const char* names[] = {"evm.pi.help_item.name_size",
                           "evm.pi.help_item.name",
                           "evm.pi.help_item.id",
                           "evm.pi.help_item.image_type",
                           "evm.pi.help_item.image_name_size",
                           "evm.pi.help_item.image_name"};
    // Runs parallel to names: values[i] is written under names[i].
    std::vector<std::string> values[6];
    // The count is not checked beforehand, but it cannot run away: an item with two empty texts
    // still takes 16 bytes, and the first item that does not fit ends the loop.
    for (uint32_t item = 0; item < items; ++item) {
        uint32_t nameSize = 0, id = 0, imageType = 0, imageSize = 0;
        std::string name, image;
        // Each size has to be read before its text, which the left-to-right evaluation gives.
        if (!payload.u32(&nameSize) || !payload.text(nameSize, &name) || !payload.u32(&id) ||
            !payload.u32(&imageType) || !payload.u32(&imageSize) ||
            !payload.text(imageSize, &image)) {
            break;
        }
        // Stored only once the whole item has been read, so the six arrays stay equally long and
        // one index means the same item in each. An item cut short leaves nothing in them, and
        // evm.pi.help_items may then be more than their length.
        values[0].push_back(unsignedJson(nameSize));
        values[1].push_back(name);
        values[2].push_back(unsignedJson(id));
        values[3].push_back(signedJson(imageType));
        values[4].push_back(unsignedJson(imageSize));
        values[5].push_back(image);
    }
    for (size_t i = 0; i < 6; ++i) members.add(names[i], array(values[i]));
}

// Event identifiers and payload identifiers are numbered apart, so an entry must agree in
// byEventId as well as in the number. The first match is returned, as a pointer into the table
// itself, and null when there is none.
const buscapture::MessageKind* kindOf(bool byEventId, uint32_t id) {
    size_t count = 0;
    const buscapture::MessageKind* kinds = buscapture::messageKinds(&count);
    for (size_t i = 0; i < count; ++i) {
        if (kinds[i].byEventId == byEventId && kinds[i].id == id) return &kinds[i];
    }
    return nullptr;
}

}  // namespace

// Adds members in stages, each behind a check that the message is long enough for it. A stage that
// cannot go on returns the object with what it has, so the result is a complete JSON object for
// any length.
std::string jsonFields(const unsigned char* bytes, size_t length) {
    using namespace soa::messaging;
    Members members;
    members.add("evm.length", std::to_string(length));
    // A message without a whole header shows nothing but its length; the reads below need all 12
    // bytes.
    if (length < kHeader) return members.object();
    const uint32_t eventId = platform::le::read32(bytes);
    const uint32_t size = platform::le::read32(bytes + 8);
    members.add("evm.event_id", unsignedJson(eventId));
    // Whole-number division: 104000 gives class 104 and 166001 gives class 166.
    members.add("evm.event_class", unsignedJson(eventId / 1000));
    members.add("evm.priority", unsignedJson(platform::le::read32(bytes + 4)));
    members.add("evm.size", unsignedJson(size));
    // Outside the framework's range there is no addressing block or magic word to look for. All
    // bytes after the header are data, left out when there are none, and the kind is found by the
    // event identifier.
    if (!isFrameworkEventId(eventId)) {
        if (length > kHeader)
            members.add("evm.data", quoted(hex(bytes + kHeader, length - kHeader)));
        const buscapture::MessageKind* kind = kindOf(true, eventId);
        if (kind) members.add("evm.kind", quoted(kind->name));
        return members.object();
    }
    // Below this size the fixed offsets further down could lie past the end. The last word is
    // still shown from 20 bytes on, where it starts at offset 16 or later and so cannot be part of
    // the header.
    if (length < MESSAGE_MIN_FRAMEWORK_SIZE) {
        // What lies in its last four bytes, where the magic word would be.
        if (length >= 20)
            members.add("evm.magic", unsignedJson(platform::le::read32(bytes + length - 4)));
        return members.object();
    }
    const uint32_t destination = platform::le::read32(bytes + MESSAGE_DESTINATION_OFFSET);
    const uint32_t source = platform::le::read32(bytes + MESSAGE_SOURCE_OFFSET);
    members.add("evm.dst", unsignedJson(destination));
    members.add("evm.dst.peer", unsignedJson(getAddressPeerId(destination)));
    members.add("evm.dst.group", unsignedJson(getAddressGroupId(destination)));
    members.add("evm.src", unsignedJson(source));
    members.add("evm.src.peer", unsignedJson(getAddressPeerId(source)));
    members.add("evm.src.group", unsignedJson(getAddressGroupId(source)));
    // The cookie is two words side by side, the tag first and the sequence 4 bytes after it.
    members.add("evm.cookie.tag",
                unsignedJson(platform::le::read32(bytes + MESSAGE_COOKIE_OFFSET)));
    members.add("evm.cookie.sequence",
                unsignedJson(platform::le::read32(bytes + MESSAGE_COOKIE_OFFSET + 4)));
    const uint32_t payloadId = platform::le::read32(bytes + MESSAGE_PAYLOAD_ID_OFFSET);
    members.add("evm.payload_id", unsignedJson(payloadId));
    // Found from the end, because the payload in front of it varies in length.
    const uint32_t magic = platform::le::read32(bytes + length - 4);
    members.add("evm.magic", unsignedJson(magic));
    // What remains after the header, the addressing block and the magic word. The length check
    // above keeps this from going below zero; a message of exactly the minimum size has no
    // payload.
    const size_t payloadSize = length - MESSAGE_MIN_FRAMEWORK_SIZE;
    if (payloadSize > 0)
        members.add("evm.payload", quoted(hex(bytes + MESSAGE_PAYLOAD_OFFSET, payloadSize)));
    // Framework messages are told apart by their payload identifier, not by the event identifier
    // as above.
    const buscapture::MessageKind* kind = kindOf(false, payloadId);
    if (!kind) return members.object();
    members.add("evm.kind", quoted(kind->name));
    // Only a message that evmspy decodes gets its payload's fields.
    if (magic != MESSAGE_MAGIC || size + kHeader != length ||
        !buscapture::payloadShortfall(bytes, length).empty()) {
        // Three things must hold to get past here: the magic word is right, the header's size
        // agrees with the length (32 for a message of 44 bytes), and payloadShortfall() has no
        // complaint. Otherwise the raw evm.payload and evm.magic added above are what there is to
        // look at.
        return members.object();
    }
    // Ends before the magic word, so a text whose size reaches too far fails instead of taking the
    // magic word in.
    Payload payload(bytes + MESSAGE_PAYLOAD_OFFSET, payloadSize);
    if (payloadId == BrevixCommandMessageAccessor::PAYLOAD_ID) {
        commandFields(payload, members);
    } else if (payloadId == BrevixPerformInteractionMessageAccessor::PAYLOAD_ID) {
        performInteractionFields(payload, members);
    } else {
        // The loop does not stop at a match, so each payload identifier may have one layout only;
        // a second would go on reading where the first ended. A kind without a layout adds
        // nothing.
        for (const FixedLayout& layout : fixedLayouts()) {
            if (layout.payloadId == payloadId) fixedFields(layout, payload, members);
        }
    }
    return members.object();
}

}  // namespace evmspy
