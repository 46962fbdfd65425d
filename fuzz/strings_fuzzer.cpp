// Fuzz target: the editing of the 16-bit string and the conversion to 8-bit text, each against
// a plain reference. The input gives a text (with inner zeros), a search text, a replacement
// (either its own or a piece of the string itself, to reach the aliasing path), and the
// arguments of mid and left.
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/string/cstringex.h"
#include "fuzzsupport.h"
#include "platform/littleendian.h"

namespace {

typedef std::u16string Text;

// replaceAll on the zero-terminated runs of text, left to right, not overlapping, no search in
// what was inserted.
Text replaced(const Text& text, const Text& from, const Text& to) {
    Text out;
    size_t runStart = 0;
    while (runStart <= text.size()) {
        size_t runEnd = text.find(u'\0', runStart);
        if (runEnd == Text::npos) runEnd = text.size();
        const Text run = text.substr(runStart, runEnd - runStart);
        size_t at = 0;
        for (;;) {
            const size_t found = run.find(from, at);
            if (found == Text::npos) break;
            out += run.substr(at, found - at);
            out += to;
            at = found + from.size();
        }
        out += run.substr(at);
        if (runEnd == text.size()) break;
        out += u'\0';
        runStart = runEnd + 1;
    }
    return out;
}

Text cutAtZero(const Text& t) { return t.substr(0, t.find(u'\0')); }

std::string utf8(const Text& text) {
    std::string out;
    for (char16_t c : text) {
        const unsigned v = c;
        if (v < 0x80) {
            out += static_cast<char>(v);
        } else if (v < 0x800) {
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    return out;
}

Text of(const core::CStringW& s) {
    return Text(reinterpret_cast<const char16_t*>(s.getString()),
                static_cast<size_t>(s.getLength()));
}

// Characters from the input: a small alphabet most of the time (so that searches hit), any
// 16-bit value after an escape byte.
Text takeText(const uint8_t*& p, const uint8_t* end, size_t maxLength) {
    Text t;
    if (p >= end) return t;
    const size_t length = *p++ % (maxLength + 1);
    while (t.size() < length && p < end) {
        const uint8_t b = *p++;
        if (b == 0xFF && end - p >= 2) {
            t += static_cast<char16_t>(platform::le::read16(p));
            p += 2;
        } else if (b < 0x10) {
            t += u'\0';
        } else {
            t += static_cast<char16_t>(u'a' + b % 4);
        }
    }
    return t;
}

int takeInt(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) return 0;
    const int v = static_cast<int16_t>(platform::le::read16(p));
    p += 2;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::loadLibraryQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint8_t mode = p < end ? *p++ : 0;
    const Text text = takeText(p, end, 200);
    const Text from = takeText(p, end, 8);
    const Text to = takeText(p, end, 12);
    const int first = takeInt(p, end);
    const int count = takeInt(p, end);

    core::CStringW s(reinterpret_cast<const unsigned short*>(text.data()),
                     static_cast<int>(text.size()));
    if (of(s) != text) __builtin_trap();

    // mid and left, clipped to the text.
    {
        const long long length = static_cast<long long>(text.size());
        long long f = first < 0 ? 0 : first;
        long long n = count < 0 ? 0 : count;
        if (f > length) f = length;
        if (f + n > length) n = length - f;
        if (of(s.mid(first, count)) != text.substr(static_cast<size_t>(f), static_cast<size_t>(n)))
            __builtin_trap();
        const long long l = count < 0 ? 0 : (count > length ? length : count);
        if (of(s.left(count)) != text.substr(0, static_cast<size_t>(l))) __builtin_trap();
    }

    // replaceAll, on a copy that shares the buffer (the original must stay as it was).
    {
        core::CStringW edited(s);
        const Text fromText = cutAtZero(from);
        Text toText = cutAtZero(to);
        int replacements;
        if (mode & 1) {
            // The replacement is the edited string's own tail.
            const int at = text.empty()
                               ? 0
                               : static_cast<int>(static_cast<unsigned>(first) % (text.size() + 1));
            toText = cutAtZero(text.substr(static_cast<size_t>(at)));
            replacements = edited.replaceAll(
                reinterpret_cast<const unsigned short*>(fromText.c_str()), edited.getString() + at);
        } else {
            replacements = edited.replaceAll(
                reinterpret_cast<const unsigned short*>(fromText.c_str()),
                (mode & 2) ? nullptr : reinterpret_cast<const unsigned short*>(toText.c_str()));
            if (mode & 2) toText.clear();
        }
        if (of(s) != text) __builtin_trap();
        if (replacements < 0) __builtin_trap();
        if (!fromText.empty() && of(edited) != replaced(text, fromText, toText)) __builtin_trap();
        if (fromText.empty() && (replacements != 0 || of(edited) != text)) __builtin_trap();
    }

    // The 8-bit string: every character converted, inner zeros as zero bytes.
    {
        const core::CStringA narrow(reinterpret_cast<const unsigned short*>(text.data()),
                                    static_cast<int>(text.size()));
        bool surrogates = false;
        for (char16_t c : text) surrogates = surrogates || (c >= 0xD800 && c <= 0xDFFF);
        const std::string got(narrow.getString(), static_cast<size_t>(narrow.getLength()));
        if (!surrogates && got != utf8(text)) __builtin_trap();
    }
    return 0;
}
