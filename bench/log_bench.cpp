// The logging calls: a call whose level is off (the cost every call site pays), and an enabled
// record with two integers written to a debugger output that drops it, against spdlog with a
// synchronous logger, a null sink and the pattern of the message alone.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <memory>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"

namespace {

void dropText(void*, platform::DebugChannel, const WCHAR* text) { benchmark::DoNotOptimize(text); }

// "SOA" has no trace level: the messaging layer's call traces cost only the flags test.
void LogDisabled(benchmark::State& state) {
    const unsigned long before = platform::allocationCount(platform::AllocKind::Any);
    int n = 0;
    for (auto _ : state) {
        CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"), n);
        ++n;
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(
        platform::allocationCount(platform::AllocKind::Any) - before);
}
BENCHMARK(LogDisabled);

void LogRecordTwoIntegers(benchmark::State& state) {
    platform::setDebugSink(&dropText, nullptr);
    int n = 0;
    for (auto _ : state) {
        CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("MSG %d %d"), n, 104000 + n);
        ++n;
    }
    platform::setDebugSink(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogRecordTwoIntegers);

void SpdlogRecordTwoIntegers(benchmark::State& state) {
    spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_st>());
    logger.set_pattern("%v");
    logger.set_level(spdlog::level::info);
    int n = 0;
    for (auto _ : state) {
        logger.info("MSG {} {}", n, 104000 + n);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogRecordTwoIntegers);

}  // namespace
