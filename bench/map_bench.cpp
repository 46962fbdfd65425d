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

void MapFind(benchmark::State& state) {
    const std::vector<std::u16string> texts = keyTexts(static_cast<size_t>(state.range(0)));
    const std::vector<core::CStringW> keys = frameworkKeys(texts);
    FrameworkMap map;
    for (const core::CStringW& key : keys) map.insert(key, &g_entry, true);
    // Look the keys up in another shuffled order than they went in.
    std::vector<core::CStringW> probes = keys;
    std::reverse(probes.begin(), probes.end());
    size_t i = 0;
    for (auto _ : state) {
        FrameworkMap::iterator found = map.lookup(probes[i]);
        benchmark::DoNotOptimize(found);
        if (++i == probes.size()) i = 0;
    }
}
BENCHMARK(MapFind)->Arg(1000)->Arg(65536);

void StdMapFind(benchmark::State& state) {
    const std::vector<std::u16string> keys = keyTexts(static_cast<size_t>(state.range(0)));
    StdMap map;
    for (const std::u16string& key : keys) map.emplace(key, &g_entry);
    std::vector<std::u16string> probes = keys;
    std::reverse(probes.begin(), probes.end());
    size_t i = 0;
    for (auto _ : state) {
        StdMap::iterator found = map.find(probes[i]);
        benchmark::DoNotOptimize(found);
        if (++i == probes.size()) i = 0;
    }
}
BENCHMARK(StdMapFind)->Arg(1000)->Arg(65536);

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
