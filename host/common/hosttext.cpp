// The host programs' text helpers (see hosttext.h).
#include "common/hosttext.h"

#include "platform/text.h"

namespace hostutil {

// Null and empty text both give an empty string. The length passed on leaves out the terminating
// zero, so the result carries no trailing zero byte.
std::string toUtf8(const WCHAR* text) {
    if (!text || !*text) return std::string();
    const int length = static_cast<int>(wcslen(text));
    // The first call has no output buffer and only measures; the second fills exactly that many
    // bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], bytes, nullptr, nullptr);
    return result;
}

// The terminating zero is added on every path, so empty or unconvertible text still yields a
// vector of one element.
std::vector<WCHAR> fromUtf8(const std::string& text) {
    std::vector<WCHAR> result;
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
        if (chars > 0) {
            result.resize(static_cast<size_t>(chars));
            MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), chars);
        }
    }
    result.push_back(0);
    return result;
}

}  // namespace hostutil
