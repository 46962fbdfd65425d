// The logging calls: a call whose level is off (the cost every call site pays), and an enabled
// record with two integers written to a debugger output that drops it, against spdlog with a
// synchronous logger, a null sink and the pattern of the message alone.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <memory>

#include "benchcase.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"
#include "platform/testhooks.h"

namespace {

void dropText(void*, platform::DebugChannel, const WCHAR* text) { benchmark::DoNotOptimize(text); }

// "SOA" has no trace level: the messaging layer's call traces cost only the flags test.
void LogDisabled(benchmark::State& state) {
    const unsigned long before = platform::allocationCount(platform::AllocKind::Any);
    int n = 0;
    for (auto _ : state) {
        CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"),
                       n);
        ++n;
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        static_cast<double>(platform::allocationCount(platform::AllocKind::Any) - before);
}
BENCHMARK(LogDisabled);

// The records go to a debugger output that drops them for as long as the case lives.
class LogRecordTwoIntegers : public bench::Case {
public:
    LogRecordTwoIntegers() { platform::setDebugSink(&dropText, nullptr); }
    ~LogRecordTwoIntegers() override { platform::setDebugSink(nullptr, nullptr); }
    void run(long count) override {
        int n = m_n;
        for (long i = 0; i < count; ++i, ++n)
            CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("MSG %d %d"), n, 104000 + n);
        m_n = n;
    }

private:
    int m_n = 0;
};
bench::CaseRegistration<LogRecordTwoIntegers> g_logRecord("LogRecordTwoIntegers", 64);

class SpdlogRecordTwoIntegers : public bench::Case {
public:
    SpdlogRecordTwoIntegers() : m_logger("bench", std::make_shared<spdlog::sinks::null_sink_st>()) {
        m_logger.set_pattern("%v");
        m_logger.set_level(spdlog::level::info);
    }
    void run(long count) override {
        int n = m_n;
        for (long i = 0; i < count; ++i, ++n) m_logger.info("MSG {} {}", n, 104000 + n);
        m_n = n;
    }

private:
    spdlog::logger m_logger;
    int m_n = 0;
};
bench::CaseRegistration<SpdlogRecordTwoIntegers> g_spdlogRecord("SpdlogRecordTwoIntegers", 64);

}  // namespace
