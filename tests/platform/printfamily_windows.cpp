// The print family's table of cases run against a Windows C runtime's own counted wide print
// (_snwprintf of msvcrt.dll, or of the DLL named on the command line), for
// scripts/printfamily-wine.sh: each case with room enough, a count of 8, a count equal to its
// length and a count of 0, compared character by character and by result. Built for Windows with
// mingw-w64; not part of the test programs.
//
// The runtime run by Wine differs from the family in a few cases: it pads infinity and NaN before
// their digits are complete, leaves out the point of the # flag on them, and keeps the 0 flag of
// an integer that has a precision (the family ignores it, as its documentation says). Those are
// listed below, shown, and not counted.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "printfamilycases.h"

namespace {

typedef printfamily::Case<wchar_t> Case;

const char16_t* const kKnownDifferences[] = {
    u"%08.3d|%-08d|",
    u"%-12f|%-12e|%-+12f|",
    u"%12.3e|",
    u"%#.0f|%#.0e|%#g",
};

bool isKnownDifference(const Case& c) {
    for (const char16_t* format : kKnownDifferences) {
        if (std::u16string(format) == c.format) return true;
    }
    return false;
}

std::string narrow(const wchar_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned ch = static_cast<unsigned>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char escaped[12];
            snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        }
    }
    return out;
}

std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const wchar_t ch = static_cast<wchar_t>(*text);
        out += narrow(&ch, 1);
    }
    return out;
}

size_t length16(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

const wchar_t kUntouched = static_cast<wchar_t>(0xAAAA);

// What one counted call must give: the stored characters, the result, the character after them.
bool countedAsTheFamily(const Case& c, printfamily::Print<wchar_t> print, size_t count,
                        std::string* got) {
    std::vector<wchar_t> buffer(600, kUntouched);
    const wchar_t* format = reinterpret_cast<const wchar_t*>(c.format);
    const int result = c.call(print, buffer.data(), count, format);
    const size_t length = length16(c.expected);
    const size_t stored = count < length ? count : length;
    bool same = memcmp(buffer.data(), c.expected, stored * sizeof(wchar_t)) == 0;
    if (length < count) {
        same = same && result == static_cast<int>(length) && buffer[length] == 0;
    } else if (length == count) {
        same = same && result == static_cast<int>(length) && buffer[length] == kUntouched;
    } else {
        same = same && result == -1 && buffer[count] == kUntouched;
    }
    size_t shown = 0;
    while (shown < buffer.size() && shown < count && buffer[shown] != kUntouched &&
           buffer[shown] != 0)
        ++shown;
    *got = "[" + narrow(buffer.data(), shown) + "] " + std::to_string(result);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : "msvcrt.dll";
    HMODULE module = LoadLibraryA(library);
    if (module == 0) {
        fprintf(stderr, "printfamily: cannot load %s\n", library);
        return 2;
    }
    printfamily::Print<wchar_t> print = reinterpret_cast<printfamily::Print<wchar_t>>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "_snwprintf")));
    if (print == 0) {
        fprintf(stderr, "printfamily: %s has no _snwprintf\n", library);
        return 2;
    }

    int passed = 0;
    int failed = 0;
    int known = 0;
    for (const Case& c : printfamily::cases<wchar_t, double>()) {
        const size_t length = length16(c.expected);
        bool same = true;
        std::string report;
        for (size_t count : {size_t(512), size_t(8), length, size_t(0)}) {
            std::string got;
            if (!countedAsTheFamily(c, print, count, &got)) {
                same = false;
                report += "  count " + std::to_string(count) + ": " + got + "\n";
            }
        }
        if (same) {
            ++passed;
            continue;
        }
        const bool expectedDifference = isKnownDifference(c);
        printf("%s %s: %s: expected [%s] %d\n%s", expectedDifference ? "KNOWN" : "DIFFERS", c.group,
               narrow(c.format).c_str(), narrow(c.expected).c_str(), static_cast<int>(length),
               report.c_str());
        if (expectedDifference) {
            ++known;
        } else {
            ++failed;
        }
    }
    printf("%s: %d known differences of this runtime\n", library, known);
    printf("%d passed, %d failed\n", passed, failed);
    // Ends through ExitProcess once the output is out: under Wine the C runtime's exit path after
    // main can fault in some prefixes, which would hide the result.
    fflush(stdout);
    ExitProcess(failed == 0 ? 0 : 1);
}
