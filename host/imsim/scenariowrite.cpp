/*
 * Turns a scenario into TOML text from the inside out: single values, then field lines, then whole
 * tables, which writeScenario joins under the leading comment. The field helpers walk the kind's
 * field list rather than the values, so the kind decides both the order of the keys and the form
 * each value takes. No state is kept between calls, and the text is returned, not stored anywhere.
 * Kind pointers are followed without a test except for a malformed send, so the scenario must have
 * them set wherever its forms use one.
 */
#include "scenariowrite.h"

#include <cstdio>

namespace imsim {

namespace {

std::string tomlString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // The escape takes six characters and the ending zero, seven bytes in all, since c
                // is at most 0x7F here.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string valueText(const FieldSpec& field, const FieldValue& value) {
    switch (field.type) {
    case FieldType::text: return tomlString(value.text);
    // The cast brings the sign back: 0xFFFFFFFF is written as -1.
    case FieldType::i32: return std::to_string(static_cast<int32_t>(value.number));
    case FieldType::wordList: {
        std::string text = "[";
        for (size_t i = 0; i < value.words.size(); ++i)
            text += (i ? ", " : "") + std::to_string(value.words[i]);
        return text + "]";
    }
    case FieldType::helpItems: {
        std::string text = "[";
        for (size_t i = 0; i < value.items.size(); ++i) {
            const HelpItem& item = value.items[i];
            text += std::string(i ? ", " : "") + "{ name = " + tomlString(item.name) +
                    ", id = " + std::to_string(item.id) +
                    ", imageType = " + std::to_string(item.imageType) +
                    ", imageName = " + tomlString(item.imageName) + " }";
        }
        return text + "]";
    }
    default: return std::to_string(value.number);
    }
}

// "key = value" lines of the fields, in the kind's order.
std::string fieldLines(const KindSpec& kind, const FieldValues& values) {
    std::string text;
    for (const FieldSpec& field : kind.fields) {
        const auto found = values.find(field.name);
        // A field without a value gets no line, and a value whose name is not among the kind's
        // fields is left out of the text.
        if (found != values.end())
            text += std::string(field.name) + " = " + valueText(field, found->second) + "\n";
    }
    return text;
}

// Picks the same fields as fieldLines but keeps them on one line for an inline table. Each starts
// with a comma because the caller has already written the kind before them.
std::string inlineFields(const KindSpec& kind, const FieldValues& values) {
    std::string text;
    for (const FieldSpec& field : kind.fields) {
        const auto found = values.find(field.name);
        if (found != values.end())
            text += std::string(", ") + field.name + " = " + valueText(field, found->second);
    }
    return text;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        // A wider gap after every fourth byte makes groups: the bytes 1 to 5 give "01 02 03 04
        // 05".
        if (i) text += i % 4 == 0 ? "  " : " ";
        text += digits;
    }
    return text;
}

std::string triggerValue(const Trigger& trigger) { return tomlString(triggerWord(trigger)); }

std::string sendTable(const Outgoing& out) {
    std::string text = "[[step.send]]\n";
    switch (out.form) {
    case Outgoing::Form::kind:
        text += "kind = " + tomlString(out.kind->name) + "\n" + fieldLines(*out.kind, out.fields);
        break;
    case Outgoing::Form::noise: text += "noise = " + std::to_string(out.count) + "\n"; break;
    case Outgoing::Form::malformed:
        text += "malformed = " + tomlString(malformationWord(out.malformation)) + "\n";
        // A malformed send may have no kind; without one there is no field list to go by, so its
        // fields are left out too.
        if (out.kind)
            text +=
                "kind = " + tomlString(out.kind->name) + "\n" + fieldLines(*out.kind, out.fields);
        break;
    case Outgoing::Form::bytes: text += "bytes = " + tomlString(hexBytes(out.bytes)) + "\n"; break;
    }
    // A noise entry has already given its count as the value of its noise key.
    if (out.form != Outgoing::Form::noise && out.count != 1)
        text += "count = " + std::to_string(out.count) + "\n";
    // The flag decides here and not the value, so a time of 0 that was set is still written.
    if (out.afterSet) text += "after_ms = " + std::to_string(out.afterMs) + "\n";
    if (out.toSet) text += "to = " + tomlString(addressText(out.to)) + "\n";
    return text;
}

std::string stepTable(const Step& step) {
    std::string text = "[[step]]\non = " + triggerValue(step.on) + "\n";
    switch (step.reply.form) {
    case Reply::Form::none: text += "reply = \"none\"\n"; break;
    case Reply::Form::result:
        if (step.reply.result == kGrantResult)
            text += "reply = \"grant\"\n";
        else
            text += "reply = \"refuse\"\nresult = " + std::to_string(step.reply.result) + "\n";
        break;
    case Reply::Form::message:
        // An inline table keeps the step open: after a table header of its own, the after_ms,
        // repeat and then keys below would belong to the reply.
        text += "reply = { kind = " + tomlString(step.reply.message.kind->name) +
                inlineFields(*step.reply.message.kind, step.reply.message.fields) + " }\n";
        break;
    }
    if (step.afterMs) text += "after_ms = " + std::to_string(step.afterMs) + "\n";
    if (step.always)
        text += "repeat = \"always\"\n";
    else if (step.repeat != 1)
        text += "repeat = " + std::to_string(step.repeat) + "\n";
    if (step.then == Step::Then::close) text += "then = \"close\"\n";
    if (step.then == Step::Then::exit) text += "then = \"exit\"\n";
    // The sends must come last, because any key after a [[step.send]] header belongs to that send
    // and no longer to the step.
    for (const Outgoing& out : step.sends) text += "\n" + sendTable(out);
    return text;
}

std::string expectTable(const Expectation& expectation) {
    std::string text = "[[expect]]\nmessage = " + triggerValue(expectation.message) + "\n";
    text += "within_ms = " + std::to_string(expectation.withinMs) + "\n";
    if (expectation.afterStep)
        text += "after_step = " + std::to_string(expectation.afterStep) + "\n";
    if (expectation.fromSet) text += "from = " + tomlString(addressText(expectation.from)) + "\n";
    // Only a message trigger carries a kind of its own; for the others the expected fields are
    // looked up in the resource control kind.
    const KindSpec& kind = expectation.message.kind == Trigger::Kind::message
                               ? *expectation.message.messageKind
                               : vrResourceControlKind();
    return text + fieldLines(kind, expectation.fields);
}

}  // namespace

std::string writeScenario(const Scenario& scenario, const std::string& comment) {
    std::string text;
    size_t start = 0;
    // Splits at each newline, and the text after the last one counts as a line even when empty:
    // "a\n" gives "# a" and then "#". An empty comment needs its own test, since 0 <= 0 would
    // otherwise write a lone "#".
    while (!comment.empty() && start <= comment.size()) {
        size_t end = comment.find('\n', start);
        if (end == std::string::npos) end = comment.size();
        const std::string line = comment.substr(start, end - start);
        text += line.empty() ? "#\n" : "# " + line + "\n";
        start = end + 1;
    }
    for (const Step& step : scenario.steps) text += (text.empty() ? "" : "\n") + stepTable(step);
    for (const Expectation& expectation : scenario.expectations)
        text += (text.empty() ? "" : "\n") + expectTable(expectation);
    return text;
}

}  // namespace imsim
