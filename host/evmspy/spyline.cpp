// Formatting of evmspy's lines. Fields that a message is too short to hold are shown as "-"
// (null in JSON); nothing is read past the bytes received.
#include "spyline.h"

#include <stdio.h>
#include <string.h>

#include "buscapture/capturetime.h"
#include "messagefields.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagebytes.h"
#include "widetext.h"

namespace evmspy {

namespace {

using soa::messaging::readDword;

std::string number(unsigned long long value) { return std::to_string(value); }

// Tells whether the whole dword at offset was received. Callers check it before they read: a
// 6-byte message holds offset 0 but not offset 4.
bool holds(const Observation& o, size_t offset) { return o.length >= offset + 4; }

std::string address(uint32_t value) {
    return number(soa::messaging::getAddressGroupId(value)) + "." +
           number(soa::messaging::getAddressPeerId(value));
}

// "group.peer->group.peer" for a framework message that holds its addresses, else "-".
std::string route(const Observation& o) {
    // The length test stands first because the identifier itself needs four bytes; the || then
    // skips the read for anything shorter.
    if (!holds(o, 0) || !soa::messaging::isFrameworkEventId(readDword(o.bytes))) return "-";
    // The addresses of a message that ends inside its addressing block would be read from its
    // magic word or from nothing.
    if (o.length < soa::messaging::MESSAGE_MIN_FRAMEWORK_SIZE) return "-";
    return address(readDword(o.bytes + soa::messaging::MESSAGE_SOURCE_OFFSET)) + "->" +
           address(readDword(o.bytes + soa::messaging::MESSAGE_DESTINATION_OFFSET));
}

// Writes two lower-case digits per byte, high nibble first and without separators, so the bytes
// 0x0A 0xFF become "0aff".
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// Sixteen bytes a line: offset, the bytes in two groups of eight, and their printable ASCII.
std::string hexDump(const unsigned char* bytes, size_t length) {
    std::string out;
    // Twenty bytes make two lines, 0000 and 0010, the second with four bytes and twelve blanks; a
    // message of no bytes makes none.
    for (size_t line = 0; line < length; line += 16) {
        char buffer[96];
        int used = snprintf(buffer, sizeof buffer, "    %04zx ", line);
        out.append(buffer, static_cast<size_t>(used));
        std::string ascii;
        for (size_t i = line; i < line + 16; ++i) {
            // The gap between the groups is added before the length is looked at, so a short last
            // line gets it too.
            if (i - line == 8) out += ' ';
            if (i < length) {
                used = snprintf(buffer, sizeof buffer, " %02x", bytes[i]);
                out.append(buffer, static_cast<size_t>(used));
                ascii += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
            } else {
                // Three blanks are as wide as one " %02x", which keeps the ASCII column in place
                // under the full lines above.
                out += "   ";
            }
        }
        out += "  |" + ascii + "|\n";
    }
    return out;
}

// A time out of range is null.
std::string jsonStamp(long long micros) {
    return micros == buscapture::kTimeOutOfRange ? "null" : buscapture::secondsText(micros);
}

// Takes no options, so the stamp is in seconds whatever the time mode; absolute stamps then count
// from the epoch.
std::string jsonObject(const Observation& o) {
    std::string out = "{\"time\":" + jsonStamp(o.stampMicros);
    // Holding the dword at offset 8 means that the full 12-byte header is there. A message of 10
    // bytes gives null for both fields, though its text line still shows the event identifier.
    if (holds(o, 8)) {
        out += ",\"eventId\":" + number(readDword(o.bytes));
        out += ",\"priority\":" + number(readDword(o.bytes + 4));
    } else {
        out += ",\"eventId\":null,\"priority\":null";
    }
    // The count of bytes received, not the size that the header declares.
    out += ",\"size\":" + number(o.length);
    // A route other than "-" proves a framework message of at least the minimum size, which the
    // two address reads below rely on.
    const bool addressed = route(o) != "-";
    if (addressed) {
        out +=
            ",\"source\":\"" + address(readDword(o.bytes + soa::messaging::MESSAGE_SOURCE_OFFSET));
        out += "\",\"destination\":\"" +
               address(readDword(o.bytes + soa::messaging::MESSAGE_DESTINATION_OFFSET)) + "\"";
    } else {
        out += ",\"source\":null,\"destination\":null";
    }
    // Tested before recognised because both can be set, for a known kind cut short: the type is
    // then still given, but the reason replaces the text.
    if (!o.malformed.empty()) {
        if (o.recognised) out += ",\"typeId\":" + number(o.typeId);
        out += ",\"malformed\":\"" + jsonText(o.malformed) + "\"";
    } else if (o.recognised) {
        out += ",\"typeId\":" + number(o.typeId);
        out += ",\"text\":\"" + jsonText(o.text.data(), o.text.size()) + "\"";
    } else {
        out += ",\"refused\":\"" + jsonText(o.refusal) + "\"";
    }
    // Inserted without quotes or escapes, so what jsonFields returns has to be a complete JSON
    // value.
    out += ",\"fields\":" + jsonFields(o.bytes, o.length);
    out += ",\"bytes\":\"" + hex(o.bytes, o.length) + "\"}\n";
    return out;
}

}  // namespace

// Delta and Zero share one form, since micros already holds the difference; nothing is subtracted
// here.
std::string formatStamp(long long micros, TimeStamps kind) {
    if (kind == TimeStamps::Absolute) return buscapture::timeText(micros);
    return buscapture::secondsText(micros);
}

std::string formatObservation(const Observation& o, const Options& options) {
    // JSON leaves first, so neither the time mode nor the hex dump option affects it.
    if (options.json) return jsonObject(o);
    std::string out = formatStamp(o.stampMicros, options.timeStamps);
    char buffer[64];
    if (holds(o, 0)) {
        snprintf(buffer, sizeof buffer, " %6u", static_cast<unsigned>(readDword(o.bytes)));
    } else {
        // Padded to the same six columns as an identifier, so the fields after it stay aligned.
        snprintf(buffer, sizeof buffer, " %6s", "-");
    }
    out += buffer;
    snprintf(buffer, sizeof buffer, " %4zu ", o.length);
    out += buffer;
    out += route(o) + " ";
    if (!o.malformed.empty()) {
        out += "malformed: " + o.malformed;
    } else if (o.recognised) {
        out += lineText(o.text.data(), o.text.size());
    } else {
        out += "refused: " + o.refusal;
    }
    out += "\n";
    if (options.hexDump) out += hexDump(o.bytes, o.length);
    return out;
}

}  // namespace evmspy
