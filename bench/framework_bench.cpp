// framework_bench: the strings, the map, the logging calls and the message accessor factory
// against the peers a user would pick instead, in one run, with the table of their ratios. The
// framework is loaded as the library's start-up would load it before the first case.
//
// The cases run as the product does, in a process with a second thread (the installer always
// has one): reference counts then take locked read-modify-writes, and the C library's allocator
// its locks. With --single_threaded only the copies run, without the second thread.
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "benchreport.h"
#include "core/runtime/crt.h"

namespace {

// A thread that only waits for the end of the run.
class SecondThread {
public:
    SecondThread()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_lock);
              m_ended.wait(lock, [this] { return m_end; });
          }) {}
    ~SecondThread() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_end = true;
        }
        m_ended.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_end = false;
    std::thread m_thread;
};

const std::vector<bench::Comparison> kThreadedRows = {
    {"copy of a 64-character string", "StringCopy64", "U16StringCopy64", 1.0, "no slower"},
    {"copy of a 1,024-character string", "StringCopy1024", "U16StringCopy1024", 1.0 / 3,
     "at least 3 times faster"},
    {"10,000-character text by appends of 10 characters", "StringAppend10000/10",
     "U16StringAppend10000/10", 1.3, "within 1.3 times"},
    {"10,000-character text by appends of 1 character", "StringAppend10000/1",
     "U16StringAppend10000/1", 1.3, "within 1.3 times"},
    {"the same appends of 10 characters into a string with room for the whole text",
     "StringAppend10000WithRoom/10", "U16StringAppend10000WithRoom/10", 1.3, "within 1.3 times"},
    {"the same appends of 1 character into a string with room for the whole text",
     "StringAppend10000WithRoom/1", "U16StringAppend10000WithRoom/1", 1.3, "within 1.3 times"},
    {"format of \"MSG %d.%d %d\"", "StringFormat", "Swprintf", 1.0, "no slower than swprintf"},
    {"format of \"MSG %d.%d %d\"", "StringFormat", "FmtFormatTo", 2.0,
     "within 2 times of {fmt} (wide)"},
    {"format of \"MSG %d.%d %d\"", "StringFormat", "FmtFormatToNarrow", 2.0,
     "within 2 times of {fmt} (8-bit)"},
    {"replaceAll of \".exe\" in a 260-character path", "StringReplaceAll", "U16StringReplaceLoop",
     1.0, "no slower"},
    {"map find, 1,000 string keys", "MapFind/1000", "StdMapFind/1000", 1.25, "within 1.25 times"},
    {"map find, 65,536 string keys", "MapFind/65536", "StdMapFind/65536", 1.25,
     "within 1.25 times"},
    {"map insert, 1,000 string keys (a whole map, a new order each time)", "MapInsert/1000",
     "StdMapInsert/1000", 1.25, "within 1.25 times"},
    {"map insert, 65,536 string keys (a whole map, a new order each time)", "MapInsert/65536",
     "StdMapInsert/65536", 1.25, "within 1.25 times"},
    {"a disabled log call (time; instructions: insncount)", "LogDisabled", nullptr, 5.0,
     "a few ns, no allocation"},
    {"enabled record with two integers, null debugger sink", "LogRecordTwoIntegers",
     "SpdlogRecordTwoIntegers", 1.0, "more records per second"},
    {"createAccessorFor over all seventeen kinds", "FactoryCreateAccessor",
     "ThreeAllocationsCopyFree", 1.3,
     "within 1.3 times of its design's floor: three allocate-and-free pairs and one copy"},
    {"createAccessorFor over all seventeen kinds", "FactoryCreateAccessor", "AllocateCopyFree", 0,
     "(information: one block against the design's three)"},
};

const std::vector<bench::Comparison> kSingleThreadedRows = {
    {"copy of a 64-character string, single-threaded process", "StringCopy64", "U16StringCopy64",
     1.0, "no slower"},
    {"copy of a 1,024-character string, single-threaded process", "StringCopy1024",
     "U16StringCopy1024", 1.0 / 3, "at least 3 times faster"},
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    bool singleThreaded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (strcmp(arguments[i], "--single_threaded") == 0) {
            singleThreaded = true;
            arguments.erase(arguments.begin() + static_cast<long>(i));
            break;
        }
    }
    static char copiesOnly[] = "--benchmark_filter=^(U16)?StringCopy";
    if (singleThreaded) arguments.push_back(copiesOnly);

    core::crt::initialise();
    int missed = 0;
    if (singleThreaded) {
        missed =
            bench::runAndCompare(static_cast<int>(arguments.size()), arguments.data(),
                                 "copies in a single-threaded process", kSingleThreadedRows, 5);
    } else {
        SecondThread second;
        missed = bench::runAndCompare(static_cast<int>(arguments.size()), arguments.data(),
                                      "framework against its peers, with a second thread",
                                      kThreadedRows, 5);
    }
    core::crt::terminate();
    return missed == 0 ? 0 : 2;
}
