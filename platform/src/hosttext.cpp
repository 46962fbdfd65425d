// The text seam (platform/host_text.h) over the library's own coding steps.
#include "platform/host_text.h"

#include "utf.h"

namespace platform {

unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone) {
    return detail::nextCodePoint(text, length, index, lone);
}

// The encoder runs while the arguments are evaluated, so bytes is filled before append reads it;
// four bytes hold the longest UTF-8 sequence.
void appendUtf8(std::string& out, unsigned codePoint) {
    char bytes[4];
    out.append(bytes, detail::encodeUtf8(codePoint, bytes));
}

unsigned nextUtf8CodePoint(const std::string& text, size_t* index) {
    return detail::decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                              index);
}

// One unit, or two for a surrogate pair: U+1F600 is appended as 0xD83D, 0xDE00.
void appendUtf16(std::vector<WCHAR>& out, unsigned codePoint) {
    WCHAR units[2];
    out.insert(out.end(), units, units + detail::encodeUtf16(codePoint, units));
}

}  // namespace platform
