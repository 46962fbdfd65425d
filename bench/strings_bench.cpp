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

void StringCopy64(benchmark::State& state) {
    const std::u16string source = text64();
    const core::CStringW text(wide(source.c_str()), 64);
    for (auto _ : state) {
        core::CStringW copy(text);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(StringCopy64);

void U16StringCopy64(benchmark::State& state) {
    const std::u16string text = text64();
    for (auto _ : state) {
        std::u16string copy(text);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(U16StringCopy64);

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
template <bool kWithRoom>
void StringAppend10000Cases(benchmark::State& state) {
    const int pieceLength = static_cast<int>(state.range(0));
    for (auto _ : state) {
        core::CStringW text;
        if (kWithRoom) {
            text.getBuffer(10000);
            text.releaseBufferSetLength(0);
        }
        for (int n = 0; n < 10000; n += pieceLength) text.append(wide(kPiece), pieceLength);
        benchmark::DoNotOptimize(text.getString());
    }
}

template <bool kWithRoom>
void U16StringAppend10000Cases(benchmark::State& state) {
    const size_t pieceLength = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::u16string text;
        if (kWithRoom) text.reserve(10000);
        for (size_t n = 0; n < 10000; n += pieceLength) text.append(kPiece, pieceLength);
        benchmark::DoNotOptimize(text.data());
    }
}

void StringAppend10000(benchmark::State& state) { StringAppend10000Cases<false>(state); }
BENCHMARK(StringAppend10000)->Arg(10)->Arg(1);
void U16StringAppend10000(benchmark::State& state) { U16StringAppend10000Cases<false>(state); }
BENCHMARK(U16StringAppend10000)->Arg(10)->Arg(1);
void StringAppend10000WithRoom(benchmark::State& state) { StringAppend10000Cases<true>(state); }
BENCHMARK(StringAppend10000WithRoom)->Arg(10)->Arg(1);
void U16StringAppend10000WithRoom(benchmark::State& state) {
    U16StringAppend10000Cases<true>(state);
}
BENCHMARK(U16StringAppend10000WithRoom)->Arg(10)->Arg(1);

// ---- format of "MSG %d.%d %d" ------------------------------------------------------------------

void StringFormat(benchmark::State& state) {
    core::CStringW text;
    int n = 0;
    for (auto _ : state) {
        text.format(CORE_WTEXT("MSG %d.%d %d"), n, n + 1, 104000 + n);
        benchmark::DoNotOptimize(text.getString());
        ++n;
    }
}
BENCHMARK(StringFormat);

void Swprintf(benchmark::State& state) {
    wchar_t buffer[128];
    int n = 0;
    for (auto _ : state) {
        swprintf(buffer, 128, L"MSG %d.%d %d", n, n + 1, 104000 + n);
        benchmark::DoNotOptimize(buffer);
        ++n;
    }
}
BENCHMARK(Swprintf);

void FmtFormatTo(benchmark::State& state) {
    fmt::wmemory_buffer buffer;
    int n = 0;
    for (auto _ : state) {
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer), L"MSG {}.{} {}", n, n + 1, 104000 + n);
        benchmark::DoNotOptimize(buffer.data());
        ++n;
    }
}
BENCHMARK(FmtFormatTo);

// The same with 8-bit text, {fmt}'s fastest form.
void FmtFormatToNarrow(benchmark::State& state) {
    fmt::memory_buffer buffer;
    int n = 0;
    for (auto _ : state) {
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer), "MSG {}.{} {}", n, n + 1, 104000 + n);
        benchmark::DoNotOptimize(buffer.data());
        ++n;
    }
}
BENCHMARK(FmtFormatToNarrow);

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

void StringReplaceAll(benchmark::State& state) {
    const std::u16string source = path260();
    const core::CStringW original(wide(source.c_str()), static_cast<int>(source.size()));
    for (auto _ : state) {
        core::CStringW path(original);  // shares the buffer until the replacement writes
        benchmark::DoNotOptimize(path.replaceAll(CORE_WTEXT(".exe"), CORE_WTEXT(".log")));
    }
}
BENCHMARK(StringReplaceAll);

void U16StringReplaceLoop(benchmark::State& state) {
    const std::u16string original = path260();
    const std::u16string from = u".exe";
    const std::u16string to = u".log";
    for (auto _ : state) {
        std::u16string path(original);
        int count = 0;
        for (size_t at = path.find(from); at != std::u16string::npos;
             at = path.find(from, at + to.size())) {
            path.replace(at, from.size(), to);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(U16StringReplaceLoop);

}  // namespace
