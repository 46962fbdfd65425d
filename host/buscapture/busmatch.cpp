// The terms of --match, parsed once and tested against each message's bytes (see busmatch.h).
#include "buscapture/busmatch.h"

#include <stdlib.h>

#include <algorithm>

#include "buscapture/messagekinds.h"
#include "common/cli.h"
#include "platform/littleendian.h"

namespace buscapture {

namespace {

const uint32_t kAllBits = 0xFFFFFFFFu;
// The framework's event identifiers and the shortest framework message: header, addressing
// block, magic word.
const uint32_t kFrameworkFirst = 100000;
const uint32_t kFrameworkLast = 130999;
const size_t kFrameworkMinimum = 36;
const size_t kDestinationOffset = 12;
const size_t kSourceOffset = 16;
const size_t kPayloadIdOffset = 28;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool number(const std::string& text, unsigned long long maximum, uint32_t* value,
            std::string* why) {
    unsigned long long parsed = 0;
    switch (cli::parseNumber(text, 0, maximum, &parsed)) {
    case cli::NumberStatus::ok: *value = static_cast<uint32_t>(parsed); return true;
    case cli::NumberStatus::notANumber: *why = "'" + text + "' is not a number"; return false;
    case cli::NumberStatus::outOfRange:
        *why = "'" + text + "' is out of range (0 to " + std::to_string(maximum) + ")";
        return false;
    }
    return false;
}

// GROUP.PEER with * for either part, or one 32-bit number; *mask keeps only the given parts.
bool address(const std::string& text, uint32_t* value, uint32_t* mask, std::string* why) {
    *mask = kAllBits;
    if (text == "*") {
        *value = 0;
        *mask = 0;
        return true;
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return number(text, kAllBits, value, why);
    const std::string parts[2] = {text.substr(0, dot), text.substr(dot + 1)};
    uint32_t halves[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (parts[i] == "*") {
            *mask &= i == 0 ? 0x0000FFFFu : 0xFFFF0000u;
            continue;
        }
        if (!number(parts[i], 0xFFFF, &halves[i], why)) return false;
    }
    *value = halves[0] << 16 | halves[1];
    return true;
}

bool framework(const unsigned char* bytes, size_t length) {
    if (length < kFrameworkMinimum) return false;
    const uint32_t eventId = platform::le::read32(bytes);
    return eventId >= kFrameworkFirst && eventId <= kFrameworkLast;
}

}  // namespace

bool BusMatch::parseTerm(const std::string& text, Term* term, std::string* why) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *why = "not FIELD=VALUE";
        return false;
    }
    term->negated = text[equals - 1] == '!';
    const std::string name = trimmed(text.substr(0, equals - (term->negated ? 1 : 0)));
    const std::string value = trimmed(text.substr(equals + 1));
    if (name == "class") {
        term->field = Field::eventClass;
    } else if (name == "id") {
        term->field = Field::eventId;
    } else if (name == "payload") {
        term->field = Field::payloadId;
    } else if (name == "src") {
        term->field = Field::source;
    } else if (name == "dst") {
        term->field = Field::destination;
    } else {
        *why = "no field '" + name + "' (class, id, payload, src, dst)";
        return false;
    }
    if (value.empty()) {
        *why = "no value";
        return false;
    }
    const size_t cut = value.find_first_of(":/");
    const std::string wanted = trimmed(value.substr(0, cut));
    const std::string maskText =
        cut == std::string::npos ? std::string() : trimmed(value.substr(cut + 1));
    if (cut != std::string::npos && maskText.empty()) {
        *why = "no mask after '" + value.substr(cut, 1) + "'";
        return false;
    }
    term->mask = kAllBits;
    uint32_t mask = kAllBits;
    switch (term->field) {
    case Field::eventClass:
        if (!number(wanted, kAllBits / 1000, &term->value, why)) return false;
        if (!maskText.empty() && !number(maskText, kAllBits, &mask, why)) return false;
        break;
    case Field::eventId:
        if (!number(wanted, kAllBits, &term->value, why)) return false;
        if (!maskText.empty() && !number(maskText, kAllBits, &mask, why)) return false;
        break;
    case Field::payloadId:
        if (!wanted.empty() && (wanted[0] < '0' || wanted[0] > '9')) {
            const MessageKind* kind = kindNamed(wanted);
            if (!kind) {
                *why = "'" + wanted + "' is neither a number nor a kind (VrResourceResult, " +
                       "BrevixCommand, VrPopupClosed, ...)";
                return false;
            }
            if (!maskText.empty()) {
                *why = "a kind takes no mask";
                return false;
            }
            term->value = kind->id;
            if (kind->byEventId) term->field = Field::eventId;
            break;
        }
        if (!number(wanted, kAllBits, &term->value, why)) return false;
        if (!maskText.empty() && !number(maskText, kAllBits, &mask, why)) return false;
        break;
    case Field::source:
    case Field::destination: {
        uint32_t given = kAllBits;
        if (!address(wanted, &term->value, &term->mask, why)) return false;
        if (!maskText.empty() && !address(maskText, &mask, &given, why)) return false;
        if (given != kAllBits) {
            *why = "a mask has no *";
            return false;
        }
        break;
    }
    }
    term->mask &= mask;
    term->value &= term->mask;
    return true;
}

bool BusMatch::add(const std::string& expression, std::string* error) {
    Expression terms;
    size_t at = 0;
    for (;;) {
        const size_t comma = expression.find(',', at);
        const size_t length = comma == std::string::npos ? std::string::npos : comma - at;
        const std::string text = trimmed(expression.substr(at, length));
        if (text.empty()) {
            *error = "'" + expression + "': an empty term";
            return false;
        }
        Term term;
        std::string why;
        if (!parseTerm(text, &term, &why)) {
            *error = "'" + text + "': " + why;
            return false;
        }
        terms.push_back(term);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    m_expressions.push_back(terms);
    return true;
}

bool BusMatch::holds(const Term& term, const unsigned char* bytes, size_t length,
                     const std::string& comment) {
    uint32_t value = 0;
    switch (term.field) {
    case Field::eventClass:
        if (length >= 4) {
            value = platform::le::read32(bytes) / 1000;
        } else {
            const std::string recorded = commentValue(comment, "class");
            if (recorded.empty()) return false;
            value = static_cast<uint32_t>(strtoul(recorded.c_str(), nullptr, 10));
        }
        break;
    case Field::eventId:
        if (length < 4) return false;
        value = platform::le::read32(bytes);
        break;
    case Field::payloadId:
    case Field::source:
    case Field::destination: {
        if (!framework(bytes, length)) return false;
        const size_t offset = term.field == Field::payloadId ? kPayloadIdOffset
                              : term.field == Field::source  ? kSourceOffset
                                                             : kDestinationOffset;
        value = platform::le::read32(bytes + offset);
        break;
    }
    }
    return ((value & term.mask) == term.value) != term.negated;
}

bool BusMatch::passes(const unsigned char* bytes, size_t length, const std::string& comment) const {
    if (m_expressions.empty()) return true;
    for (const Expression& expression : m_expressions) {
        bool all = true;
        for (const Term& term : expression) {
            if (!holds(term, bytes, length, comment)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

bool BusMatch::classes(std::vector<uint32_t>* classes) const {
    if (m_expressions.empty()) return false;
    std::vector<uint32_t> all;
    for (const Expression& expression : m_expressions) {
        // The classes this expression allows: bounded by an exact class or event identifier,
        // and by any term on a framework field.
        bool bounded = false;
        uint32_t low = 0;
        uint32_t high = kAllBits;
        const auto narrow = [&](uint32_t first, uint32_t last) {
            bounded = true;
            low = std::max(low, first);
            high = std::min(high, last);
        };
        for (const Term& term : expression) {
            const bool exact = !term.negated && term.mask == kAllBits;
            if (term.field == Field::eventClass && exact) narrow(term.value, term.value);
            if (term.field == Field::eventId && exact) narrow(term.value / 1000, term.value / 1000);
            if (term.field == Field::payloadId || term.field == Field::source ||
                term.field == Field::destination) {
                narrow(kFrameworkFirst / 1000, kFrameworkLast / 1000);
            }
        }
        if (!bounded) return false;
        for (uint32_t c = low; c <= high; ++c) all.push_back(c);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    *classes = all;
    return true;
}

}  // namespace buscapture
