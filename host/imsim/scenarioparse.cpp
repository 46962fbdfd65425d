// The scenario reader over toml++ (its header-only form, without exceptions: a parse gives a
// result that holds either the document or the syntax error). The document is then walked key
// by key, so that an unknown key is found where it stands, and every value is checked for its
// type and range before it goes into the scenario.
#include "scenarioparse.h"

#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <cctype>
#include <cstdio>
#include <set>

namespace imsim {

namespace {

const char* typeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or time";
    default: return "nothing";
    }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class Parser {
public:
    explicit Parser(ScenarioError* error) : m_error(error) {}

    bool fail(const toml::source_region& at, const std::string& reason) {
        m_error->line = static_cast<int>(at.begin.line);
        m_error->column = static_cast<int>(at.begin.column);
        m_error->reason = reason;
        return false;
    }

    bool document(const toml::table& root, Scenario* scenario) {
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            if (name != "step" && name != "expect")
                return fail(key.source(), "unknown key " + quoted(name) +
                                              " at the top level (a scenario has [[step]] and "
                                              "[[expect]] tables)");
            const toml::array* tables = node.as_array();
            if (!tables || !tables->is_array_of_tables())
                return fail(node.source(), quoted(name) + " must be an array of tables ([[" +
                                               name + "]]), not " + typeName(node));
        }
        if (const toml::array* steps = root["step"].as_array()) {
            for (const toml::node& node : *steps) {
                Step step;
                step.origin = "step " + std::to_string(scenario->steps.size() + 1);
                if (!parseStep(*node.as_table(), scenario->steps, &step)) return false;
                scenario->steps.push_back(step);
            }
        }
        if (const toml::array* expectations = root["expect"].as_array()) {
            for (const toml::node& node : *expectations) {
                Expectation expectation;
                if (!parseExpectation(*node.as_table(), scenario->steps.size(), &expectation))
                    return false;
                scenario->expectations.push_back(expectation);
            }
        }
        if (scenario->steps.empty() && scenario->expectations.empty()) {
            toml::source_region start;
            start.begin = {1, 1};
            return fail(start, "a scenario needs a [[step]] or an [[expect]] table");
        }
        return true;
    }

private:
    static Position positionOf(const toml::node& node) {
        Position position;
        position.line = static_cast<int>(node.source().begin.line);
        position.column = static_cast<int>(node.source().begin.column);
        return position;
    }

    bool number(const toml::key& key, const toml::node& node, long long minimum,
                long long maximum, long long* value) {
        const toml::value<int64_t>* integer = node.as_integer();
        if (!integer)
            return fail(node.source(), quoted(std::string(key.str())) + " must be an integer, not " +
                                           typeName(node));
        const int64_t got = integer->get();
        if (got < minimum || got > maximum)
            return fail(node.source(), quoted(std::string(key.str())) + " is out of range (" +
                                           std::to_string(minimum) + " to " +
                                           std::to_string(maximum) + ")");
        *value = got;
        return true;
    }

    bool unsignedNumber(const toml::key& key, const toml::node& node, unsigned long minimum,
                        unsigned long maximum, unsigned long* value) {
        long long got = 0;
        if (!number(key, node, static_cast<long long>(minimum), static_cast<long long>(maximum),
                    &got))
            return false;
        *value = static_cast<unsigned long>(got);
        return true;
    }

    bool string(const toml::key& key, const toml::node& node, std::string* value) {
        const toml::value<std::string>* text = node.as_string();
        if (!text)
            return fail(node.source(), quoted(std::string(key.str())) + " must be a string, not " +
                                           typeName(node));
        *value = text->get();
        return true;
    }

    // "G.P" with both numbers 0 to 65535.
    bool address(const toml::key& key, const toml::node& node, uint32_t* value) {
        std::string text;
        if (!string(key, node, &text)) return false;
        const size_t dot = text.find('.');
        unsigned long parts[2] = {0, 0};
        bool ok = dot != std::string::npos && dot > 0 && dot + 1 < text.size();
        for (int i = 0; ok && i < 2; ++i) {
            const std::string part = i == 0 ? text.substr(0, dot) : text.substr(dot + 1);
            ok = part.size() <= 5;
            for (char c : part) ok = ok && std::isdigit(static_cast<unsigned char>(c));
            if (ok) parts[i] = std::stoul(part);
            ok = ok && parts[i] <= 0xFFFF;
        }
        if (!ok)
            return fail(node.source(), quoted(std::string(key.str())) +
                                           " must be an address group.peer such as \"4.1\", not " +
                                           quoted(text));
        *value = static_cast<uint32_t>(parts[0] << 16 | parts[1]);
        return true;
    }

    // A kind by name or payload identifier; words (request, release, start) are the caller's.
    bool kind(const toml::key& key, const toml::node& node, const KindSpec** kind) {
        if (const toml::value<int64_t>* integer = node.as_integer()) {
            const int64_t id = integer->get();
            *kind = id > 0 && id <= 0xFFFFFFFFll ? kindWithPayloadId(static_cast<uint32_t>(id))
                                                : nullptr;
            if (!*kind)
                return fail(node.source(), "no message kind has the payload identifier " +
                                               (id > 0 && id <= 0xFFFFFFFFll
                                                    ? hex(static_cast<uint32_t>(id))
                                                    : std::to_string(id)));
            return true;
        }
        std::string name;
        if (!node.is_string())
            return fail(node.source(), quoted(std::string(key.str())) +
                                           " must be a kind's name or payload identifier, not " +
                                           typeName(node));
        string(key, node, &name);
        *kind = kindNamed(name);
        if (!*kind) return fail(node.source(), "unknown message kind " + quoted(name));
        return true;
    }

    bool trigger(const toml::key& key, const toml::node& node, bool startAllowed,
                 Trigger* trigger) {
        if (const toml::value<std::string>* word = node.as_string()) {
            const std::string& text = word->get();
            if (text == "request" || text == "release" || text == "start") {
                if (text == "start" && !startAllowed)
                    return fail(node.source(), "an expectation looks for a message: " +
                                                   quoted(std::string(key.str())) +
                                                   " cannot be \"start\"");
                trigger->kind = text == "request"   ? Trigger::Kind::request
                                : text == "release" ? Trigger::Kind::release
                                                    : Trigger::Kind::start;
                return true;
            }
        }
        trigger->kind = Trigger::Kind::message;
        return kind(key, node, &trigger->messageKind);
    }

    bool field(const KindSpec& kind, const toml::key& key, const toml::node& node,
               FieldValues* values) {
        const std::string name(key.str());
        const FieldSpec* spec = fieldOf(kind, name);
        if (!spec)
            return fail(key.source(), std::string(kind.name) + " has no field " + quoted(name));
        FieldValue value;
        if (isInteger(spec->type)) {
            long long minimum = 0, maximum = 0, got = 0;
            fieldRange(spec->type, &minimum, &maximum);
            if (!number(key, node, minimum, maximum, &got)) return false;
            value.number = spec->type == FieldType::i32
                               ? static_cast<uint32_t>(static_cast<int32_t>(got))
                               : static_cast<uint64_t>(got);
        } else if (spec->type == FieldType::text) {
            if (!string(key, node, &value.text)) return false;
        } else if (spec->type == FieldType::wordList) {
            const toml::array* words = node.as_array();
            if (!words)
                return fail(node.source(), quoted(name) + " must be an array of integers, not " +
                                               typeName(node));
            for (const toml::node& word : *words) {
                long long got = 0;
                if (!number(key, word, 0, 0xFFFFFFFFll, &got)) return false;
                value.words.push_back(static_cast<uint32_t>(got));
            }
        } else {
            const toml::array* items = node.as_array();
            if (!items || !items->is_array_of_tables())
                return fail(node.source(), quoted(name) + " must be an array of tables, not " +
                                               typeName(node));
            for (const toml::node& item : *items)
                if (!helpItem(*item.as_table(), &value.items)) return false;
        }
        (*values)[name] = value;
        return true;
    }

    bool helpItem(const toml::table& table, std::vector<HelpItem>* items) {
        HelpItem item;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            long long got = 0;
            if (name == "name") {
                if (!string(key, node, &item.name)) return false;
            } else if (name == "imageName") {
                if (!string(key, node, &item.imageName)) return false;
            } else if (name == "id") {
                if (!number(key, node, 0, 0xFFFFFFFFll, &got)) return false;
                item.id = static_cast<uint32_t>(got);
            } else if (name == "imageType") {
                if (!number(key, node, -0x80000000ll, 0x7FFFFFFFll, &got)) return false;
                item.imageType = static_cast<int32_t>(got);
            } else {
                return fail(key.source(), "unknown key " + quoted(name) +
                                              " in a help item (name, id, imageType, imageName)");
            }
        }
        items->push_back(item);
        return true;
    }

    // The fields of a message table: every key that is not one of `own`.
    bool fields(const toml::table& table, const KindSpec& kind, const std::set<std::string>& own,
                FieldValues* values) {
        for (auto&& [key, node] : table)
            if (!own.count(std::string(key.str())) && !field(kind, key, node, values)) return false;
        return true;
    }

    bool malformation(const toml::key& key, const toml::node& node, Malformation* malformation) {
        std::string word;
        if (!string(key, node, &word)) return false;
        const Malformation all[] = {Malformation::wrongMagic, Malformation::tooShort,
                                    Malformation::addressingBlock, Malformation::headerSize,
                                    Malformation::inTurn};
        for (Malformation m : all) {
            if (word == malformationWord(m)) {
                *malformation = m;
                return true;
            }
        }
        return fail(node.source(), "unknown malformation " + quoted(word) +
                                       " (wrong-magic, too-short, addressing-block, header-size, "
                                       "in-turn)");
    }

    bool bytes(const toml::key& key, const toml::node& node, std::vector<uint8_t>* bytes) {
        std::string text;
        if (!string(key, node, &text)) return false;
        std::string digits;
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return fail(node.source(), "\"bytes\" must be hexadecimal digits, not " +
                                               quoted(std::string(1, c)));
            digits += c;
        }
        if (digits.size() % 2)
            return fail(node.source(), "\"bytes\" must be whole bytes: an even number of digits");
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        if (bytes->size() < 12 || bytes->size() > 4096)
            return fail(node.source(), "\"bytes\" must hold a message of 12 to 4096 bytes, not " +
                                           std::to_string(bytes->size()));
        return true;
    }

    // A message table of a reply: kind and fields.
    bool message(const toml::key& replyKey, const toml::table& table, Outgoing* out) {
        const toml::node* kindNode = table.get("kind");
        if (!kindNode) return fail(table.source(), quoted(std::string(replyKey.str())) + " needs \"kind\"");
        for (auto&& [key, node] : table) {
            if (key.str() != "kind") continue;
            if (!kind(key, node, &out->kind)) return false;
        }
        out->form = Outgoing::Form::kind;
        return fields(table, *out->kind, {"kind"}, &out->fields);
    }

    bool sendEntry(const toml::table& table, Outgoing* out) {
        // One form: a kind, noise, a malformation (of a kind, when given) or recorded bytes.
        const bool malformed = table.get("malformed") != nullptr;
        std::string chosen;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name != "kind" && name != "noise" && name != "malformed" && name != "bytes")
                continue;
            const bool sameForm = (name == "kind" && chosen == "malformed") ||
                                  (name == "malformed" && chosen == "kind");
            if (!chosen.empty() && !sameForm)
                return fail(key.source(), "a send entry is one message: not both " +
                                              quoted(chosen) + " and " + quoted(name));
            if (chosen.empty() || name == "malformed") chosen = name;
        }
        if (malformed) chosen = "malformed";
        if (chosen.empty())
            return fail(table.source(), "a send entry needs \"kind\", \"noise\", \"malformed\" or "
                                        "\"bytes\"");
        const std::set<std::string> own = {"kind", "noise", "malformed", "bytes",
                                           "count", "after_ms", "to"};
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            unsigned long count = 0;
            if (name == "kind") {
                if (!kind(key, node, &out->kind)) return false;
            } else if (name == "noise") {
                if (!unsignedNumber(key, node, 1, kMaxScenarioCount, &count)) return false;
                out->form = Outgoing::Form::noise;
                out->count = count;
            } else if (name == "malformed") {
                if (!malformation(key, node, &out->malformation)) return false;
            } else if (name == "bytes") {
                if (!bytes(key, node, &out->bytes)) return false;
            } else if (name == "count") {
                if (chosen == "noise")
                    return fail(key.source(), "\"count\" is not for noise: noise = N is the count");
                if (!unsignedNumber(key, node, 1, kMaxScenarioCount, &out->count)) return false;
            } else if (name == "after_ms") {
                if (!unsignedNumber(key, node, 0, kMaxScenarioMs, &out->afterMs)) return false;
                out->afterSet = true;
            } else if (name == "to") {
                if (!address(key, node, &out->to)) return false;
                out->toSet = true;
            } else if (chosen != "kind" && !(chosen == "malformed" && table.get("kind"))) {
                return fail(key.source(), "unknown key " + quoted(name) + " in a send entry");
            }
        }
        if (chosen == "kind") out->form = Outgoing::Form::kind;
        if (chosen == "bytes") {
            out->form = Outgoing::Form::bytes;
            if (const toml::node* to = table.get("to"))
                return fail(to->source(), "\"to\" is not for recorded bytes: they go where their "
                                          "header says");
        }
        if (chosen == "malformed") {
            out->form = Outgoing::Form::malformed;
            const toml::node* kindNode = table.get("kind");
            const bool takesKind = out->malformation != Malformation::addressingBlock &&
                                   out->malformation != Malformation::inTurn;
            if (kindNode && !takesKind)
                return fail(kindNode->source(), "malformed = " +
                                                    quoted(malformationWord(out->malformation)) +
                                                    " takes no \"kind\"");
            if (out->kind && out->malformation == Malformation::tooShort && out->kind->reads == 0)
                return fail(kindNode->source(), std::string(out->kind->name) +
                                                    " reads no payload: it cannot be too short");
            if (out->kind && out->kind->plainEventId &&
                out->malformation != Malformation::headerSize)
                return fail(kindNode->source(), std::string(out->kind->name) +
                                                    " is a plain message: it has no magic word "
                                                    "or class payload to spoil");
        }
        if (out->kind && (out->form == Outgoing::Form::kind || out->form == Outgoing::Form::malformed))
            return fields(table, *out->kind, own, &out->fields);
        return true;
    }

    bool reply(const toml::key& key, const toml::node& node, Step* step, bool* resultAllowed,
               bool* refusal) {
        if (const toml::table* table = node.as_table()) {
            step->reply.form = Reply::Form::message;
            *resultAllowed = false;
            return message(key, *table, &step->reply.message);
        }
        std::string word;
        if (node.is_string()) string(key, node, &word);
        if (word == "grant") {
            step->reply.form = Reply::Form::result;
            step->reply.result = kGrantResult;
        } else if (word == "refuse") {
            step->reply.form = Reply::Form::result;
            step->reply.result = kDefaultRefusal;
            *refusal = true;
        } else if (word == "none") {
            step->reply.form = Reply::Form::none;
            *resultAllowed = false;
        } else {
            return fail(node.source(), "\"reply\" must be \"grant\", \"refuse\", \"none\" or a table "
                                       "with a \"kind\", not " +
                                           (node.is_string() ? quoted(word) : std::string(typeName(node))));
        }
        return true;
    }

    bool parseStep(const toml::table& table, const std::vector<Step>& before, Step* step) {
        step->at = positionOf(table);
        if (!before.empty()) {
            const Step& last = before.back();
            if (last.always)
                return fail(table.source(), "no step can follow one with repeat = \"always\"");
            if (last.then != Step::Then::nothing)
                return fail(table.source(), std::string("no step can follow one with then = ") +
                                                (last.then == Step::Then::close ? "\"close\""
                                                                                : "\"exit\""));
        }
        const toml::node* on = table.get("on");
        if (!on) return fail(table.source(), "a [[step]] needs \"on\"");
        bool replyGiven = false, resultAllowed = true, refusal = false;
        const toml::node* resultNode = nullptr;
        const toml::key* resultKey = nullptr;
        const toml::node* thenNode = nullptr;
        const toml::node* repeatNode = nullptr;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name == "on") {
                if (!trigger(key, node, true, &step->on)) return false;
                if (step->on.kind == Trigger::Kind::start && !before.empty())
                    return fail(node.source(), "on = \"start\" is for the first step only");
            } else if (name == "reply") {
                replyGiven = true;
                if (!reply(key, node, step, &resultAllowed, &refusal)) return false;
            } else if (name == "result") {
                resultNode = &node;
                resultKey = &key;
            } else if (name == "after_ms") {
                if (!unsignedNumber(key, node, 0, kMaxScenarioMs, &step->afterMs)) return false;
            } else if (name == "repeat") {
                repeatNode = &node;
                if (node.is_string()) {
                    std::string word;
                    string(key, node, &word);
                    if (word != "always")
                        return fail(node.source(), "\"repeat\" must be a count or \"always\", not " +
                                                       quoted(word));
                    step->always = true;
                } else if (!unsignedNumber(key, node, 1, kMaxScenarioCount, &step->repeat)) {
                    return false;
                }
            } else if (name == "then") {
                thenNode = &node;
                std::string word;
                if (!string(key, node, &word)) return false;
                if (word == "close") step->then = Step::Then::close;
                else if (word == "exit") step->then = Step::Then::exit;
                else return fail(node.source(), "\"then\" must be \"close\" or \"exit\", not " + quoted(word));
            } else if (name == "send") {
                const toml::array* entries = node.as_array();
                if (!entries || !entries->is_array_of_tables())
                    return fail(node.source(), "\"send\" must be an array of tables, not " +
                                                   std::string(typeName(node)));
                for (const toml::node& entry : *entries) {
                    Outgoing out;
                    if (!sendEntry(*entry.as_table(), &out)) return false;
                    step->sends.push_back(out);
                }
            } else {
                return fail(key.source(), "unknown key " + quoted(name) + " in a [[step]]");
            }
        }
        if (step->on.kind == Trigger::Kind::start && repeatNode && (step->always || step->repeat != 1))
            return fail(repeatNode->source(), "a start step applies once: \"repeat\" must be 1");
        if (step->always && thenNode)
            return fail(thenNode->source(), "\"then\" comes when a step is done, and a step with "
                                            "repeat = \"always\" never is");
        // Without a reply, a request is answered with the result (the grant by default).
        if (!replyGiven && step->on.kind == Trigger::Kind::request) {
            step->reply.form = Reply::Form::result;
            step->reply.result = kGrantResult;
        }
        if (resultNode) {
            long long got = 0;
            if (replyGiven && !resultAllowed)
                return fail(resultNode->source(),
                            step->reply.form == Reply::Form::none
                                ? "\"result\" is the answer's: not with reply = \"none\""
                                : "\"result\" is the answer's: a reply table gives its own "
                                  "fields");
            if (!replyGiven && step->on.kind != Trigger::Kind::request)
                return fail(resultNode->source(), "\"result\" answers a request: with on = \"" +
                                                      triggerWord(step->on) +
                                                      "\" say reply = \"grant\" or \"refuse\"");
            if (!number(*resultKey, *resultNode, 0, 0xFFFFFFFFll, &got)) return false;
            if (replyGiven && !refusal && got != kGrantResult)
                return fail(resultNode->source(), "the result of a grant is 76247");
            if (refusal && got == kGrantResult)
                return fail(resultNode->source(), "a refusal's result cannot be 76247, the grant");
            step->reply.result = static_cast<uint32_t>(got);
        }
        return true;
    }

    bool parseExpectation(const toml::table& table, size_t steps, Expectation* expectation) {
        expectation->at = positionOf(table);
        const toml::node* message = table.get("message");
        if (!message) return fail(table.source(), "an [[expect]] needs \"message\"");
        if (!table.get("within_ms")) return fail(table.source(), "an [[expect]] needs \"within_ms\"");
        for (auto&& [key, node] : table) {
            if (key.str() != "message") continue;
            if (!trigger(key, node, false, &expectation->message)) return false;
        }
        const KindSpec* kind = expectation->message.messageKind;
        if (expectation->message.kind != Trigger::Kind::message) kind = &vrResourceControlKind();
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name == "message") continue;
            if (name == "within_ms") {
                if (!unsignedNumber(key, node, 0, kMaxScenarioMs, &expectation->withinMs))
                    return false;
            } else if (name == "after_step") {
                unsigned long step = 0;
                if (!node.is_integer())
                    return fail(node.source(), "\"after_step\" must be an integer, not " +
                                                   std::string(typeName(node)));
                if (node.as_integer()->get() < 1 ||
                    node.as_integer()->get() > static_cast<int64_t>(steps))
                    return fail(node.source(), "\"after_step\" names step " +
                                                   std::to_string(node.as_integer()->get()) +
                                                   ", and the steps before it are 1 to " +
                                                   std::to_string(steps));
                unsignedNumber(key, node, 1, steps, &step);
                expectation->afterStep = static_cast<unsigned>(step);
            } else if (name == "from") {
                if (!address(key, node, &expectation->from)) return false;
                expectation->fromSet = true;
            } else if (name == "vrResourceControl" &&
                       expectation->message.kind != Trigger::Kind::message) {
                return fail(key.source(), "\"vrResourceControl\" is what tells a request from a "
                                          "release: not a field to expect of one");
            } else if (!field(*kind, key, node, &expectation->fields)) {
                return false;
            }
        }
        return true;
    }

    ScenarioError* m_error;
};

}  // namespace

bool parseScenario(const std::string& text, const std::string& name, Scenario* scenario,
                   ScenarioError* error) {
    *scenario = Scenario();
    toml::parse_result result = toml::parse(std::string_view(text), std::string_view(name));
    if (!result) {
        const toml::parse_error& syntax = result.error();
        error->line = static_cast<int>(syntax.source().begin.line);
        error->column = static_cast<int>(syntax.source().begin.column);
        error->reason = std::string(syntax.description());
        return false;
    }
    Parser parser(error);
    return parser.document(result.table(), scenario);
}

}  // namespace imsim
