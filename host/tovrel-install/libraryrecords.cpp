// The library's records on the console (see libraryrecords.h).
#include "libraryrecords.h"

#include <string>

#include "common/hosttext.h"
#include "console.h"
#include "runstate.h"

void onLibraryRecord(void*, platform::DebugChannel, const WCHAR* text) {
    const std::string record = hostutil::toUtf8(text);
    size_t start = 0;
    while (start <= record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        std::string line = record.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            const std::string step = runstate::progress().note(line);
            runstate::timeline().record(line);
            if (!console::quiet()) console::line(line);
            if (!step.empty()) console::say(step);
        }
        start = end + 1;
    }
}
