// insncount: runs one hot path N times inside a function of its own, so that valgrind
// --tool=callgrind with --toggle-collect on that function counts its instructions alone, free
// of the noise that times have on a shared machine. Each framework path has its peer's twin;
// the set-up (keys, maps, texts) runs outside the counted function.
//
//   valgrind --tool=callgrind --toggle-collect='*counted_*' insncount disabled 1000000
//
// "empty" is a loop of the same shape as "disabled", whose share the report subtracts. Each run
// also prints how many allocations the counted calls made (the platform's counters).
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/container/map.h"
#include "core/runtime/crt.h"
#include "core/string/cstringex.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "platform/host.h"
#include "platform/littleendian.h"
#include "platform/testhooks.h"
#include "soa/messaging/messageaccessorfactory.h"

// Inlining would fold the body into the caller and leave no symbol of its own, so a toggle pattern
// such as counted_* would have nothing to match. Every function that is measured needs this mark.
#define COUNTED __attribute__((noinline))

namespace {

// Stores to a volatile must be carried out, so the compiler cannot drop the loops whose results
// end here.
volatile int g_sink;
// The pointer itself is volatile, not what it points to. It often holds the address of an object
// that is destroyed at the end of the same iteration, so it may be stored but must not be
// dereferenced.
const void* volatile g_pointer;
volatile int g_pieceLength10 = 10;
volatile int g_pieceLength1 = 1;

struct Entry {
    int value;
};
// One static entry serves as the value for every key in both kinds of map, so no mode spends
// instructions on making values.
Entry g_entry = {1};

typedef core::map<core::CStringW, Entry*> FrameworkMap;
typedef std::map<std::u16string, Entry*> StdMap;

// Makes count distinct names in a repeatable shuffled order. The multiplier leaves 427799 modulo
// 1000003, so i = 0, 1, 2, 3 give logger.000000, logger.427799, logger.855598 and logger.283394.
// The modulus is prime, so with a 64-bit size_t no name repeats for any count up to 1000003.
std::vector<std::u16string> keyTexts(size_t count) {
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "logger.%06zu", (i * 2654435761u) % 1000003u);
        keys.push_back(std::u16string(name, name + strlen(name)));
    }
    // The fixed seed gives the same order on each run with the same standard library, which keeps
    // instruction counts comparable between runs.
    std::mt19937 shuffle(12345);
    std::shuffle(keys.begin(), keys.end(), shuffle);
    return keys;
}

// Only reinterprets the pointer: nothing is copied or converted, so the result is valid no longer
// than the text it came from.
const unsigned short* wide(const char16_t* text) {
    return reinterpret_cast<const unsigned short*>(text);
}

// Discards the text, so that the record mode counts the making of a record and its delivery to the
// sink, but no output.
void dropText(void*, platform::DebugChannel, const WCHAR*) {}

// ---- The counted functions
// -----------------------------------------------------------------------

COUNTED void counted_disabled(int n) {
    for (int i = 0; i < n; ++i) {
        CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"),
                       i);
        g_sink = i;
    }
}

COUNTED void counted_empty(int n) {
    for (int i = 0; i < n; ++i) g_sink = i;
}

COUNTED void counted_copy(int n, const core::CStringW& text) {
    for (int i = 0; i < n; ++i) {
        // The copy lives for one iteration, so its destruction is counted together with its
        // construction.
        core::CStringW copy(text);
        g_pointer = copy.getString();
    }
}

COUNTED void counted_copy_peer(int n, const std::u16string& text) {
    for (int i = 0; i < n; ++i) {
        // Sixty-four characters exceed the in-object buffer of the common standard libraries, so
        // each of these copies allocates and frees.
        std::u16string copy(text);
        g_pointer = copy.data();
    }
}

// A 10,000-character text in pieces of pieceLength characters (10 or 1), which the caller passes
// at run time as the benchmark does.
COUNTED void counted_append(int n, int pieceLength) {
    for (int i = 0; i < n; ++i) {
        core::CStringW text;
        // A piece length of 10 makes 1,000 appends and a length of 1 makes 10,000 appends of "0".
        // The length must be from 1 to 10: zero would never end the loop, and more than 10 would
        // read past the literal. The string starts empty for every text, so its growth is part of
        // the count.
        for (int k = 0; k < 10000; k += pieceLength) text.append(wide(u"0123456789"), pieceLength);
        g_pointer = text.getString();
    }
}

COUNTED void counted_append_peer(int n, int pieceLength) {
    const size_t length = static_cast<size_t>(pieceLength);
    for (int i = 0; i < n; ++i) {
        std::u16string text;
        for (size_t k = 0; k < 10000; k += length) text.append(u"0123456789", length);
        g_pointer = text.data();
    }
}

COUNTED void counted_format(int n, core::CStringW& text) {
    // The same string is the target every time, so the result of the previous iteration is
    // replaced. The first text is "MSG 0.1 104000".
    for (int i = 0; i < n; ++i) text.format(CORE_WTEXT("MSG %d.%d %d"), i, i + 1, 104000 + i);
}

COUNTED void counted_format_peer(int n, wchar_t* buffer) {
    // The 128 counts wide characters, not bytes, and has to match the size of the buffer declared
    // in main.
    for (int i = 0; i < n; ++i) swprintf(buffer, 128, L"MSG %d.%d %d", i, i + 1, 104000 + i);
}

// n insertions: whole maps of every key, built and destroyed, as in the timed benchmark.
COUNTED void counted_insert(int n, const std::vector<core::CStringW>& keys) {
    // The count is rounded up to whole maps: n = 1500 with 1,000 keys builds two maps and makes
    // 2,000 insertions, so pass a multiple of the key count. The keys must not be empty, or done
    // would never advance.
    for (int done = 0; done < n; done += static_cast<int>(keys.size())) {
        FrameworkMap map;
        for (const core::CStringW& key : keys) map.insert(key, &g_entry, true);
        g_sink = static_cast<int>(map.size());
    }
}

COUNTED void counted_insert_peer(int n, const std::vector<std::u16string>& keys) {
    for (int done = 0; done < n; done += static_cast<int>(keys.size())) {
        StdMap map;
        for (const std::u16string& key : keys) map.emplace(key, &g_entry);
        g_sink = static_cast<int>(map.size());
    }
}

COUNTED void counted_find(int n, FrameworkMap& map, const std::vector<core::CStringW>& probes) {
    // The remainder wraps round the probes, which therefore must not be empty. The peer does the
    // same division, so its cost falls on both sides.
    for (int i = 0; i < n; ++i) g_pointer = map.lookup(probes[i % probes.size()]).getNode();
}

COUNTED void counted_find_peer(int n, StdMap& map, const std::vector<std::u16string>& probes) {
    // Dereferencing the result is valid only because every probe is a key of the map; a key that
    // is absent would give end().
    for (int i = 0; i < n; ++i) g_pointer = &*map.find(probes[i % probes.size()]);
}

COUNTED void counted_record(int n) {
    for (int i = 0; i < n; ++i)
        CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("MSG %d %d"), i, 104000 + i);
}

COUNTED void counted_record_peer(int n, spdlog::logger& logger) {
    for (int i = 0; i < n; ++i) logger.info("MSG {} {}", i, 104000 + i);
}

// ---- The accessor factory over a mix of all seventeen kinds, against a copy of the same bytes ---

typedef std::vector<unsigned char> MessageBytes;

void appendWord(MessageBytes& bytes, unsigned value) {
    bytes.resize(bytes.size() + 4);
    platform::le::write32(&bytes[bytes.size() - 4], value);
}

// The sixteen framework kinds (by payload identifier) and the pop-up event, as the factory
// benchmark builds them.
std::vector<MessageBytes> accessorMix() {
    const unsigned payloadIds[] = {0x7006a00, 0x7006f00, 0x7007000, 0x7007100, 0x7007a00, 0x7004c00,
                                   0x7004d00, 0x7006400, 0x7006500, 0x7006600, 0x7006700, 0x7006800,
                                   0x7006900, 0x7007400, 0x7007600, 0x7006300};
    std::vector<MessageBytes> mix;
    for (unsigned payloadId : payloadIds) {
        MessageBytes m;
        for (unsigned word : {104000u, 0u, 0u, 0x40001u, 0x70009u, 3u, 0x07090001u, payloadId})
            appendWord(m, word);
        m.insert(m.end(), 8, 0);
        appendWord(m, 0xCAFED00Du);
        platform::le::write32(&m[8], static_cast<unsigned>(m.size() - 12));
        mix.push_back(m);
    }
    MessageBytes popup;
    for (unsigned word : {166001u, 0u, 4u}) appendWord(popup, word);
    popup.insert(popup.end(), 4, 9);
    mix.push_back(popup);
    return mix;
}

COUNTED void counted_accessor(int n, soa::messaging::MessageAccessorFactory& factory,
                              const std::vector<MessageBytes>& mix) {
    // The messages are taken in turn, so a multiple of 17 gives each kind an equal share. The
    // accessor is released at the end of its iteration, within the count.
    for (int i = 0; i < n; ++i) {
        core::smartptr<soa::messaging::MessageAccessor> accessor =
            factory.createAccessorFor(reinterpret_cast<const EVMMSG*>(mix[i % mix.size()].data()));
        g_pointer = accessor.get();
    }
}

COUNTED void counted_accessor_peer(int n, const std::vector<MessageBytes>& mix) {
    for (int i = 0; i < n; ++i) {
        const MessageBytes& message = mix[i % mix.size()];
        unsigned char* copy = new unsigned char[message.size()];
        memcpy(copy, message.data(), message.size());
        // Publishing the address keeps the allocation and the copy observable; otherwise the
        // compiler would be allowed to remove the new and delete pair.
        g_pointer = copy;
        delete[] copy;
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: insncount MODE N\n"
        "MODE: disabled empty copy copy_peer append append_peer append1 append1_peer\n"
        "      format format_peer\n"
        "      find1000 find1000_peer find65536 find65536_peer insert1000 insert1000_peer\n"
        "      record record_peer accessor accessor_peer\n"
        "N: how many times the counted function repeats its path (for insert1000: insertions)\n";
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        fputs(kUsage, stderr);
        return 64;
    }
    const std::string mode = argv[1];
    const int n = atoi(argv[2]);
    core::crt::initialise();
    core::log::soaLogger();
    core::log::defaultLogger();  // both created and registered before the count starts
    platform::setDebugSink(&dropText, nullptr);

    // The set-up of every mode, outside the counted functions.
    std::u16string text64;
    for (int i = 0; i < 64; ++i) text64 += static_cast<char16_t>(u'a' + i % 26);
    const core::CStringW string64(wide(text64.c_str()), 64);
    core::CStringW formatted;
    formatted.format(CORE_WTEXT("MSG %d.%d %d"), 1, 2, 3);
    wchar_t buffer[128];
    const size_t keyCount = mode.compare(0, 9, "find65536") == 0 ? 65536 : 1000;
    std::vector<std::u16string> texts;
    std::vector<core::CStringW> keys;
    FrameworkMap frameworkMap;
    StdMap stdMap;
    if (mode.compare(0, 4, "find") == 0 || mode.compare(0, 6, "insert") == 0) {
        texts = keyTexts(keyCount);
        for (const std::u16string& t : texts) {
            keys.push_back(core::CStringW(wide(t.c_str()), static_cast<int>(t.size())));
            frameworkMap.insert(keys.back(), &g_entry, true);
            stdMap.emplace(t, &g_entry);
        }
        std::reverse(keys.begin(), keys.end());
        std::reverse(texts.begin(), texts.end());
    }
    spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_st>());
    logger.set_pattern("%v");

    const std::vector<MessageBytes> mix = accessorMix();
    soa::messaging::MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));

    // Read through volatile, so that the compiler cannot build the appends for a known length.
    const int pieceLength10 = g_pieceLength10;
    const int pieceLength1 = g_pieceLength1;
    // Each entry does something after its call, so that the call is not a jump that callgrind's
    // toggle would miss.
    const std::map<std::string, std::function<void()> > runs = {
        {"disabled",
         [&] {
             counted_disabled(n);
             g_sink = 0;
         }},
        {"empty",
         [&] {
             counted_empty(n);
             g_sink = 0;
         }},
        {"copy",
         [&] {
             counted_copy(n, string64);
             g_sink = 0;
         }},
        {"copy_peer",
         [&] {
             counted_copy_peer(n, text64);
             g_sink = 0;
         }},
        {"append",
         [&] {
             counted_append(n, pieceLength10);
             g_sink = 0;
         }},
        {"append_peer",
         [&] {
             counted_append_peer(n, pieceLength10);
             g_sink = 0;
         }},
        {"append1",
         [&] {
             counted_append(n, pieceLength1);
             g_sink = 0;
         }},
        {"append1_peer",
         [&] {
             counted_append_peer(n, pieceLength1);
             g_sink = 0;
         }},
        {"format",
         [&] {
             counted_format(n, formatted);
             g_sink = 0;
         }},
        {"format_peer",
         [&] {
             counted_format_peer(n, buffer);
             g_sink = 0;
         }},
        {"find1000",
         [&] {
             counted_find(n, frameworkMap, keys);
             g_sink = 0;
         }},
        {"find1000_peer",
         [&] {
             counted_find_peer(n, stdMap, texts);
             g_sink = 0;
         }},
        {"find65536",
         [&] {
             counted_find(n, frameworkMap, keys);
             g_sink = 0;
         }},
        {"find65536_peer",
         [&] {
             counted_find_peer(n, stdMap, texts);
             g_sink = 0;
         }},
        {"insert1000",
         [&] {
             counted_insert(n, keys);
             g_sink = 0;
         }},
        {"insert1000_peer",
         [&] {
             counted_insert_peer(n, texts);
             g_sink = 0;
         }},
        {"record",
         [&] {
             counted_record(n);
             g_sink = 0;
         }},
        {"record_peer",
         [&] {
             counted_record_peer(n, logger);
             g_sink = 0;
         }},
        {"accessor",
         [&] {
             counted_accessor(n, factory, mix);
             g_sink = 0;
         }},
        {"accessor_peer",
         [&] {
             counted_accessor_peer(n, mix);
             g_sink = 0;
         }},
    };
    auto found = runs.find(mode);
    if (found == runs.end()) {
        fprintf(stderr, "insncount: unknown mode %s\n", mode.c_str());
        return 64;
    }
    const unsigned long before = platform::allocationCount(platform::AllocKind::Any);
    found->second();
    const unsigned long allocations = platform::allocationCount(platform::AllocKind::Any) - before;
    printf("%s: %d calls, %lu allocations\n", mode.c_str(), n, allocations);
    platform::setDebugSink(nullptr, nullptr);
    core::crt::terminate();
    return 0;
}
