// The framework's string against std::u16string, swprintf and {fmt}: copying a 64-character
// string (also in a process with a second thread), building a 10,000-character text by appends,
// formatting "MSG %d.%d %d", and replacing ".exe" in a 260-character path. Each case does the
// same work as its peer, with its buffers reused where the peer's are.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "benchcase.h"
#include "core/string/cstringex.h"
#include "core/util/wideliteral.h"

namespace {

const unsigned short* wide(const char16_t* text) {
    return reinterpret_cast<const unsigned short*>(text);
}

std::u16string text64() {
    std::u16string text;
    for (int i = 0; i < 64; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    return text;
}

// ---- Copy of a 64-character string -------------------------------------------------------------

core::CStringW frameworkText(const std::u16string& text) {
    return core::CStringW(wide(text.c_str()), static_cast<int>(text.size()));
}

// Ours shares the buffer; the peer allocates and copies the characters.
template <class Text>
class Copy64 : public bench::Case {
public:
    explicit Copy64(Text (*make)(const std::u16string&)) : m_text(make(text64())) {}
    void run(long n) override {
        for (long i = 0; i < n; ++i) {
            Text copy(m_text);
            benchmark::DoNotOptimize(copy);
        }
    }

private:
    const Text m_text;
};
std::u16string sameText(const std::u16string& text) { return text; }
bench::CaseRegistration<Copy64<core::CStringW>, core::CStringW (*)(const std::u16string&)>
    g_stringCopy64("StringCopy64", 256, &frameworkText);
bench::CaseRegistration<Copy64<std::u16string>, std::u16string (*)(const std::u16string&)>
    g_u16StringCopy64("U16StringCopy64", 256, &sameText);

// The same two copies in a process with a second thread. Once a process has started a second
// thread, reference counts take locked read-modify-writes for the rest of its life (and the C
// library's allocator its locks), so that the cases after these would run threaded too: each
// runs its loop in a child process that first starts a thread, which waits until the loop has
// ended, and reports the child's time.
template <class Copy>
void copyInThreadedChild(benchmark::State& state, Copy copy) {
    const benchmark::IterationCount iterations = state.max_iterations;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::promise<void> done;
        std::thread second([ended = done.get_future()] { ended.wait(); });
        const auto start = std::chrono::steady_clock::now();
        for (benchmark::IterationCount i = 0; i < iterations; ++i) copy();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done.set_value();
        second.join();
        const bool written = write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    double seconds = -1;
    const bool read = child > 0 && ::read(pipeEnds[0], &seconds, sizeof seconds) == sizeof seconds;
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (!read) {
        state.SkipWithError("the child process gave no time");
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds / static_cast<double>(iterations));
}

void StringCopy64SecondThread(benchmark::State& state) {
    const std::u16string source = text64();
    const core::CStringW text(wide(source.c_str()), 64);
    copyInThreadedChild(state, [&text] {
        core::CStringW copy(text);
        benchmark::DoNotOptimize(copy);
    });
}
BENCHMARK(StringCopy64SecondThread)->UseManualTime();

void U16StringCopy64SecondThread(benchmark::State& state) {
    const std::u16string text = text64();
    copyInThreadedChild(state, [&text] {
        std::u16string copy(text);
        benchmark::DoNotOptimize(copy);
    });
}
BENCHMARK(U16StringCopy64SecondThread)->UseManualTime();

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

// A yardstick for the appends of one character, not a string: the least such an append can do
// where the length lives in the buffer's header, as in ours. The text object is one pointer to
// the characters, the header stands before them, and the growth is a call that takes the object
// (it may move the buffer); an append checks only the room. Each append must read back the length
// the one before has just stored, where std::u16string keeps its length in a register: this case
// against the peer is what that costs on the machine, and ours against this case is what our
// checks add to it. It appends into our string's buffer with room for the whole text, and falls
// back to our append only when the room runs out (never here).
class HeaderLengthText : public core::CStringW {
public:
    void appendOne(const unsigned short* pszSrc) {
        core::SStringData* pData = _getData();
        const unsigned nOldLength = static_cast<unsigned>(pData->nDataLength);
        if (__builtin_expect(nOldLength < static_cast<unsigned>(pData->nAllocLength), 1)) {
            unsigned short* pszEnd = m_pszData + nOldLength;
            *pszEnd = *pszSrc;
            pData->nDataLength = static_cast<int>(nOldLength) + 1;
            pszEnd[1] = 0;
            return;
        }
        append(pszSrc, 1);
    }
};

class HeaderLengthAppend10000WithRoom : public bench::Case {
public:
    void run(long count) override {
        for (long i = 0; i < count; ++i) {
            HeaderLengthText text;
            makeRoom(text);
            for (int n = 0; n < 10000; ++n) text.appendOne(wide(kPiece));
            benchmark::DoNotOptimize(charactersOf(text));
        }
    }
};
const bench::CaseRegistration<HeaderLengthAppend10000WithRoom> g_headerLengthAppends(
    "HeaderLengthAppend10000WithRoom/1", 1);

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
