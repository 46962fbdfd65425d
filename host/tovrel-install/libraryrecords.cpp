// The library's records on the console (see libraryrecords.h).
#include "libraryrecords.h"

#include <mutex>
#include <string>

#include "common/hosttext.h"
#include "console.h"
#include "runstate.h"
#include "stackframes.h"

namespace {

// Guards g_frames for take and drain only; the console is written to outside the lock.
std::mutex g_framesMutex;
StackFrames g_frames;

// The frames of a dump that has ended, under it.
void sayFrames(const std::vector<std::string>& frames) {
    for (const std::string& frame : frames) console::say(frame);
}

}  // namespace

void onLibraryRecord(void*, platform::DebugChannel, const WCHAR* text) {
    const std::string record = hostutil::toUtf8(text);
    size_t start = 0;
    // With <= the text after the last newline gets its turn even when empty: "ab\n" gives "ab",
    // then an empty line that is skipped, and start = 4 ends the loop.
    while (start <= record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        std::string line = record.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            std::vector<std::string> ended;
            bool frame = false;
            {
                std::lock_guard<std::mutex> lock(g_framesMutex);
                frame = g_frames.take(line);
                if (!frame) ended = g_frames.drain();
            }
            // A line that is no frame ends the dump, so the drained frames are said before that
            // line is printed.
            sayFrames(ended);
            // Frame lines are printed too, but neither the progress nor the timeline takes them as
            // records.
            const std::string step = frame ? std::string() : runstate::progress().note(line);
            if (!frame) runstate::timeline().record(line);
            if (!console::quiet()) console::line(line);
            if (!step.empty()) console::say(step);
        }
        start = end + 1;
    }
}

void endLibraryRecords() {
    std::vector<std::string> ended;
    {
        std::lock_guard<std::mutex> lock(g_framesMutex);
        ended = g_frames.drain();
    }
    sayFrames(ended);
}
