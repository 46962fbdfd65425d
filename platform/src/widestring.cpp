// The C library's wide-character routines on the unit's 16-bit characters (the host's wchar_t
// is 32 bits wide). Comparisons are ordinal, by code value.
#include "platform/text.h"

size_t wcslen(const WCHAR* text) {
    if (text == 0) return 0;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* search) {
    if (*search == 0) return text;
    for (; *text != 0; ++text) {
        size_t i = 0;
        while (search[i] != 0 && text[i] == search[i]) ++i;
        if (search[i] == 0) return text;
    }
    return 0;
}

const WCHAR* wcschr(const WCHAR* text, WCHAR ch) {
    for (;; ++text) {
        if (*text == ch) return text;
        if (*text == 0) return 0;
    }
}
