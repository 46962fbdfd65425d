// The tests' JSON reader (see jsonvalue.h).
#include "jsonvalue.h"

#include <stdlib.h>

namespace jsontest {

namespace {

// Reads JSON by recursive descent over one string, with a single cursor, m_at, that moves forward
// only. parse() clears the caller's Value and runs document(), which reads one value and requires
// the text to end after it. parseValue chooses the reader by the first character, and the readers
// of objects and arrays call it again for their contents. A reader that fails returns false once
// fail() has stored the reason, and report() adds the byte where the cursor stopped. Values are
// filled in place, so a failed parse can leave part of the document behind.
class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    bool document(Value* value, std::string* error) {
        space();
        if (!parseValue(value, 0)) return report(error);
        space();
        // The result of fail() is not needed here: the stored reason makes the next line report
        // it.
        if (m_at != m_text.size()) fail("text after the document");
        return m_error.empty() || report(error);
    }

private:
    // The byte is the cursor's, which may be past the culprit: parseString steps over a character
    // before it tests it, so a control character at byte 3 is reported at byte 4.
    bool report(std::string* error) {
        *error = "at byte " + std::to_string(m_at) + ": " + m_error;
        return false;
    }
    bool fail(const std::string& reason) {
        if (m_error.empty()) m_error = reason;
        return false;
    }
    void space() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare() stops at the end of the text, so a cut "tru" is unequal and nothing is read
        // past the end.
        if (m_text.compare(m_at, w.size(), w) != 0) return fail("expected " + w);
        m_at += w.size();
        return true;
    }
    bool parseValue(Value* value, int depth) {
        // Bounds the recursion, so that deep input fails with a reason instead of using up the
        // stack. The outermost value has depth 0, so 65 arrays may be nested and the 66th fails.
        if (depth > 64) return fail("nested too deeply");
        if (m_at >= m_text.size()) return fail("the text ends where a value should be");
        switch (m_text[m_at]) {
        case '{': return parseObject(value, depth);
        case '[': return parseArray(value, depth);
        case '"': value->type = Value::string; return parseString(&value->text);
        case 't':
            value->type = Value::boolean;
            value->flag = true;
            return literal("true");
        // The flag is left alone because the Value is always a fresh one here, with flag false.
        case 'f': value->type = Value::boolean; return literal("false");
        case 'n': value->type = Value::null; return literal("null");
        default: return parseNumber(value);
        }
    }
    bool parseObject(Value* value, int depth) {
        value->type = Value::object;
        ++m_at;
        space();
        // The empty object is settled before the loop, so that inside it a key is required:
        // {"a":1,} fails at the brace after the comma.
        if (m_at < m_text.size() && m_text[m_at] == '}') return ++m_at, true;
        for (;;) {
            space();
            std::string key;
            if (m_at >= m_text.size() || m_text[m_at] != '"') return fail("expected a key");
            if (!parseString(&key)) return false;
            // Without this check members[key] below would hand out the first value again and the
            // second would be parsed into it.
            if (value->members.count(key)) return fail("the key '" + key + "' twice");
            space();
            if (m_at >= m_text.size() || m_text[m_at] != ':') return fail("expected ':'");
            ++m_at;
            space();
            if (!parseValue(&value->members[key], depth + 1)) return false;
            space();
            if (m_at < m_text.size() && m_text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == '}') return ++m_at, true;
            return fail("expected ',' or '}'");
        }
    }
    bool parseArray(Value* value, int depth) {
        value->type = Value::array;
        ++m_at;
        space();
        if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
        for (;;) {
            space();
            // The item is parsed in place. The reference to it stays valid, since nested calls
            // append to the item's own list and not to this one.
            value->items.emplace_back();
            if (!parseValue(&value->items.back(), depth + 1)) return false;
            space();
            if (m_at < m_text.size() && m_text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
            return fail("expected ',' or ']'");
        }
    }
    // Writes one to four bytes by the size of the code: U+00E4 becomes 0xC0 | 3 and 0x80 | 0x24,
    // that is C3 A4. Surrogates must have been joined or refused before.
    static void utf8(unsigned long code, std::string* out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool hex4(unsigned long* code) {
        // Checked once for all four digits, so the loop can read without looking at the end.
        if (m_at + 4 > m_text.size()) return fail("a \\u escape cut short");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            *code <<= 4;
            if (c >= '0' && c <= '9')
                *code |= static_cast<unsigned long>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *code |= static_cast<unsigned long>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                *code |= static_cast<unsigned long>(c - 'A' + 10);
            else
                return fail("a bad \\u escape");
        }
        return true;
    }
    bool parseString(std::string* out) {
        ++m_at;
        while (m_at < m_text.size()) {
            // Unsigned, because with a signed char the bytes of UTF-8 from 0x80 up would be
            // negative and fail the test for control characters.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte leaves the loop, and the string is reported as without
            // its end.
            if (m_at >= m_text.size()) break;
            const char e = m_text[m_at++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                unsigned long code = 0;
                if (!hex4(&code)) return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    unsigned long low = 0;
                    if (m_text.compare(m_at, 2, "\\u") != 0) return fail("a lone surrogate");
                    m_at += 2;
                    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("a lone surrogate");
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("a lone surrogate");
                }
                utf8(code, out);
                break;
            }
            default: return fail("a bad escape");
            }
        }
        return fail("a string without its end");
    }
    bool parseNumber(Value* value) {
        const size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        const auto digits = [this] {
            const size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at - from;
        };
        const size_t integer = m_at;
        if (digits() == 0) return fail("expected a value");
        // "0" alone and "0.5" pass, "012" does not. The index is valid since at least one digit
        // was read.
        if (m_text[integer] == '0' && m_at - integer > 1) return fail("a number with a leading 0");
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (digits() == 0) return fail("a number without digits after its point");
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (digits() == 0) return fail("a number without digits in its exponent");
        }
        value->type = Value::number;
        // The grammar has been checked by now, so strtod sees none of the other forms it accepts,
        // such as "inf" or hexadecimal.
        value->numeric = strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
        return true;
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};

}  // namespace

const Value& Value::operator[](const std::string& key) const {
    // Static, so the reference outlives the call and lookups can be chained: value["a"]["b"] is
    // null even when there is no "a".
    static const Value none;
    const auto found = members.find(key);
    return found == members.end() ? none : found->second;
}

bool parse(const std::string& text, Value* value, std::string* error) {
    *value = Value();
    return Parser(text).document(value, error);
}

}  // namespace jsontest
