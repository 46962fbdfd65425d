// The framework's string against std::u16string, swprintf and {fmt}: copying a string of 64 and
// of 1,024 characters, building a 10,000-character text by appends, formatting "MSG %d.%d %d",
// and replacing ".exe" in a 260-character path. Each case does the same work as its peer, with
// its buffers reused where the peer's are.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <wchar.h>

#include <iterator>
#include <string>

#include "benchcase.h"
#include "core/string/cstringex.h"
#include "core/util/wideliteral.h"

namespace {

const unsigned short* wide(const char16_t* text) {
    return reinterpret_cast<const unsigned short*>(text);
}

std::u16string textOf(int length) {
    std::u16string text;
    for (int i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    return text;
}

// ---- Copy of a string of 64 and of 1,024 characters ---------------------------------------------

core::CStringW frameworkText(const std::u16string& text) {
    return core::CStringW(wide(text.c_str()), static_cast<int>(text.size()));
}
std::u16string sameText(const std::u16string& text) { return text; }

// Ours shares the buffer; the peer allocates and copies the characters.
template <class Text>
class Copy : public bench::Case {
public:
    Copy(Text (*make)(const std::u16string&), int length) : m_text(make(textOf(length))) {}
    void run(long n) override {
        for (long i = 0; i < n; ++i) {
            Text copy(m_text);
            benchmark::DoNotOptimize(copy);
        }
    }

private:
    const Text m_text;
};
typedef core::CStringW (*MakeString)(const std::u16string&);
typedef std::u16string (*MakeU16String)(const std::u16string&);
bench::CaseRegistration<Copy<core::CStringW>, MakeString, int> g_stringCopy64("StringCopy64", 256,
                                                                              &frameworkText, 64);
bench::CaseRegistration<Copy<std::u16string>, MakeU16String, int> g_u16StringCopy64(
    "U16StringCopy64", 256, &sameText, 64);
bench::CaseRegistration<Copy<core::CStringW>, MakeString, int> g_stringCopy1024("StringCopy1024",
                                                                                256, &frameworkText,
                                                                                1024);
bench::CaseRegistration<Copy<std::u16string>, MakeU16String, int> g_u16StringCopy1024(
    "U16StringCopy1024", 64, &sameText, 1024);

// ---- A 10,000-character text by appends --------------------------------------------------------

// In pieces of ten characters (1,000 appends), and one character at a time (10,000 appends).
const char16_t kPiece[] = u"0123456789";

// Without room, the text grows as the appends need it. With room for the whole text from the
// start, no append grows it: what an append itself costs, apart from the growth steps. Ours takes
// 45 steps to 10,000 characters (doubling to 511, then by 256), the peer 11 (doubling).
// Each side in its own terms: ours counts in int, the peer in size_t; both inline.
void makeRoom(core::CStringW& text) {
    text.getBuffer(10000);
    text.releaseBufferSetLength(0);
}
void makeRoom(std::u16string& text) { text.reserve(10000); }
void appendPiece(core::CStringW& text, int length) { text.append(wide(kPiece), length); }
void appendPiece(std::u16string& text, size_t length) { text.append(kPiece, length); }
const void* charactersOf(const core::CStringW& text) { return text.getString(); }
const void* charactersOf(const std::u16string& text) { return text.data(); }

// The piece's length is known only at run time, as a caller's would be.
template <class Text, class Length, bool kWithRoom>
class Append10000 : public bench::Case {
public:
    explicit Append10000(Length pieceLength) : m_pieceLength(pieceLength) {}
    void run(long count) override {
        const Length pieceLength = m_pieceLength;
        for (long i = 0; i < count; ++i) {
            Text text;
            if (kWithRoom) makeRoom(text);
            for (Length n = 0; n < 10000; n += pieceLength) appendPiece(text, pieceLength);
            benchmark::DoNotOptimize(charactersOf(text));
        }
    }

private:
    volatile Length m_pieceLength;
};

template <bool kWithRoom>
using StringAppend10000 = Append10000<core::CStringW, int, kWithRoom>;
template <bool kWithRoom>
using U16StringAppend10000 = Append10000<std::u16string, size_t, kWithRoom>;

// Ours and the peer's, in pieces of 10 and of 1: "StringAppend10000/10" and so on.
template <bool kWithRoom>
bool registerAppends(const std::string& ours, const std::string& peer) {
    for (int length : {10, 1}) {
        const std::string suffix = "/" + std::to_string(length);
        bench::registerCase(ours + suffix, 1, [length] {
            return std::unique_ptr<bench::Case>(new StringAppend10000<kWithRoom>(length));
        });
        bench::registerCase(peer + suffix, 1, [length] {
            return std::unique_ptr<bench::Case>(
                new U16StringAppend10000<kWithRoom>(static_cast<size_t>(length)));
        });
    }
    return true;
}
const bool g_appends = registerAppends<false>("StringAppend10000", "U16StringAppend10000");
const bool g_appendsWithRoom =
    registerAppends<true>("StringAppend10000WithRoom", "U16StringAppend10000WithRoom");

// ---- format of "MSG %d.%d %d" ------------------------------------------------------------------

// Each formats new numbers every time, into a buffer of its own that lives across the runs.
class StringFormat : public bench::Case {
public:
    void run(long count) override {
        int n = m_n;
        for (long i = 0; i < count; ++i, ++n) {
            m_text.format(CORE_WTEXT("MSG %d.%d %d"), n, n + 1, 104000 + n);
            benchmark::DoNotOptimize(m_text.getString());
        }
        m_n = n;
    }

private:
    core::CStringW m_text;
    int m_n = 0;
};
bench::CaseRegistration<StringFormat> g_stringFormat("StringFormat", 64);

class Swprintf : public bench::Case {
public:
    void run(long count) override {
        int n = m_n;
        for (long i = 0; i < count; ++i, ++n) {
            swprintf(m_buffer, 128, L"MSG %d.%d %d", n, n + 1, 104000 + n);
            benchmark::DoNotOptimize(m_buffer);
        }
        m_n = n;
    }

private:
    wchar_t m_buffer[128];
    int m_n = 0;
};
bench::CaseRegistration<Swprintf> g_swprintf("Swprintf", 64);

// {fmt} into a buffer of its text type: wide, and 8-bit, {fmt}'s fastest form.
struct WideFmt {
    typedef fmt::wmemory_buffer Buffer;
    static void print(Buffer& buffer, int n) {
        fmt::format_to(std::back_inserter(buffer), L"MSG {}.{} {}", n, n + 1, 104000 + n);
    }
};
struct NarrowFmt {
    typedef fmt::memory_buffer Buffer;
    static void print(Buffer& buffer, int n) {
        fmt::format_to(std::back_inserter(buffer), "MSG {}.{} {}", n, n + 1, 104000 + n);
    }
};

template <class Fmt>
class FmtFormatToCase : public bench::Case {
public:
    void run(long count) override {
        int n = m_n;
        for (long i = 0; i < count; ++i, ++n) {
            m_buffer.clear();
            Fmt::print(m_buffer, n);
            benchmark::DoNotOptimize(m_buffer.data());
        }
        m_n = n;
    }

private:
    typename Fmt::Buffer m_buffer;
    int m_n = 0;
};
bench::CaseRegistration<FmtFormatToCase<WideFmt> > g_fmtFormatTo("FmtFormatTo", 64);
bench::CaseRegistration<FmtFormatToCase<NarrowFmt> > g_fmtFormatToNarrow("FmtFormatToNarrow", 64);

// ---- replaceAll of ".exe" in a 260-character path ----------------------------------------------

// A module path of 260 characters with ".exe" twice: in a folder name and at the end. Both
// sides replace in a fresh copy of the path, as a caller deriving a file name does.
std::u16string path260() {
    std::u16string path = u"\\Program Files\\Tovrel\\setup.exe.d\\";
    while (path.size() < 260 - 12) path += u"abcdefgh\\";
    path.resize(260 - 12);
    path += u"\\wceload.exe";
    return path;
}

class StringReplaceAll : public bench::Case {
public:
    StringReplaceAll() : m_original(frameworkText(path260())) {}
    void run(long n) override {
        for (long i = 0; i < n; ++i) {
            core::CStringW path(m_original);  // shares the buffer until the replacement writes
            benchmark::DoNotOptimize(path.replaceAll(CORE_WTEXT(".exe"), CORE_WTEXT(".log")));
        }
    }

private:
    const core::CStringW m_original;
};
bench::CaseRegistration<StringReplaceAll> g_stringReplaceAll("StringReplaceAll", 16);

class U16StringReplaceLoop : public bench::Case {
public:
    U16StringReplaceLoop() : m_original(path260()), m_from(u".exe"), m_to(u".log") {}
    void run(long n) override {
        for (long i = 0; i < n; ++i) {
            std::u16string path(m_original);
            int count = 0;
            for (size_t at = path.find(m_from); at != std::u16string::npos;
                 at = path.find(m_from, at + m_to.size())) {
                path.replace(at, m_from.size(), m_to);
                ++count;
            }
            benchmark::DoNotOptimize(count);
        }
    }

private:
    const std::u16string m_original;
    const std::u16string m_from;
    const std::u16string m_to;
};
bench::CaseRegistration<U16StringReplaceLoop> g_u16StringReplaceLoop("U16StringReplaceLoop", 16);

}  // namespace
