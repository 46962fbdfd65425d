// The skip-list map against std::map<std::u16string, T*>: finding a present key and inserting
// every key into a new map, with 1,000 and 65,536 string keys in shuffled orders. The keys are
// made before the timing; a framework key is stored by sharing its buffer, a std::map key by
// copying the text, as each container does.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "benchcase.h"
#include "core/container/map.h"
#include "core/string/cstringex.h"

namespace {

struct Entry {
    int value;
};
Entry g_entry = {1};

// Names like those of loggers and message kinds: a common stem and a number.
std::vector<std::u16string> keyTexts(size_t count) {
    std::vector<std::u16string> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "logger.%06zu", (i * 2654435761u) % 1000003u);
        keys.push_back(std::u16string(name, name + std::char_traits<char>::length(name)));
    }
    std::mt19937 shuffle(12345);
    std::shuffle(keys.begin(), keys.end(), shuffle);
    return keys;
}

std::vector<core::CStringW> frameworkKeys(const std::vector<std::u16string>& texts) {
    std::vector<core::CStringW> keys;
    keys.reserve(texts.size());
    for (const std::u16string& text : texts)
        keys.push_back(core::CStringW(reinterpret_cast<const unsigned short*>(text.c_str()),
                                      static_cast<int>(text.size())));
    return keys;
}

typedef core::map<core::CStringW, Entry*> FrameworkMap;
typedef std::map<std::u16string, Entry*> StdMap;

// Finds of present keys, in another shuffled order than they went in. Cases (benchcase.h), so
// that the same-moment pass sets each against its peer.
class MapFind : public bench::Case {
public:
    explicit MapFind(size_t count) : m_probes(frameworkKeys(keyTexts(count))) {
        for (const core::CStringW& key : m_probes) m_map.insert(key, &g_entry, true);
        std::reverse(m_probes.begin(), m_probes.end());
    }
    void run(long n) override {
        size_t i = m_next;
        for (long k = 0; k < n; ++k) {
            FrameworkMap::iterator found = m_map.lookup(m_probes[i]);
            benchmark::DoNotOptimize(found);
            if (++i == m_probes.size()) i = 0;
        }
        m_next = i;
    }

private:
    std::vector<core::CStringW> m_probes;
    FrameworkMap m_map;
    size_t m_next = 0;
};
bench::CaseRegistration<MapFind, size_t> g_mapFind1000("MapFind/1000", 1000, 1000);
bench::CaseRegistration<MapFind, size_t> g_mapFind65536("MapFind/65536", 1000, 65536);

class StdMapFind : public bench::Case {
public:
    explicit StdMapFind(size_t count) : m_probes(keyTexts(count)) {
        for (const std::u16string& key : m_probes) m_map.emplace(key, &g_entry);
        std::reverse(m_probes.begin(), m_probes.end());
    }
    void run(long n) override {
        size_t i = m_next;
        for (long k = 0; k < n; ++k) {
            StdMap::iterator found = m_map.find(m_probes[i]);
            benchmark::DoNotOptimize(found);
            if (++i == m_probes.size()) i = 0;
        }
        m_next = i;
    }

private:
    std::vector<std::u16string> m_probes;
    StdMap m_map;
    size_t m_next = 0;
};
bench::CaseRegistration<StdMapFind, size_t> g_stdMapFind1000("StdMapFind/1000", 1000, 1000);
bench::CaseRegistration<StdMapFind, size_t> g_stdMapFind65536("StdMapFind/65536", 1000, 65536);

// One iteration builds a map of every key and destroys it; the time is given per insertion.
// Each iteration inserts the keys in a new order, drawn outside the timing by the same generator
// for both containers. Built from one order again and again, std::map builds the very same tree
// every time, and the CPU's branch predictor learns the outcomes of all its comparisons across
// iterations, which no user's map enjoys (the skip list's levels differ from one build to the
// next, so it could not).
void MapInsert(benchmark::State& state) {
    const std::vector<std::u16string> texts = keyTexts(static_cast<size_t>(state.range(0)));
    std::vector<core::CStringW> keys = frameworkKeys(texts);
    std::mt19937 reorder(777);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(keys.begin(), keys.end(), reorder);
        state.ResumeTiming();
        FrameworkMap map;
        for (const core::CStringW& key : keys) map.insert(key, &g_entry, true);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MapInsert)->Arg(1000)->Arg(65536);

void StdMapInsert(benchmark::State& state) {
    std::vector<std::u16string> keys = keyTexts(static_cast<size_t>(state.range(0)));
    std::mt19937 reorder(777);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(keys.begin(), keys.end(), reorder);
        state.ResumeTiming();
        StdMap map;
        for (const std::u16string& key : keys) map.emplace(key, &g_entry);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StdMapInsert)->Arg(1000)->Arg(65536);

}  // namespace
