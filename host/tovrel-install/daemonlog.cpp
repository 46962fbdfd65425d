// The embedded event manager's log on the installer's console (see daemonlog.h).
#include "daemonlog.h"

#include "console.h"

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool isRoutineDaemonLine(const std::string& line) {
    // "evmd: read queue 3 of process 4711 closed": a connection its process closed, without a
    // reason of the daemon's ("closed: its socket failed" is one).
    if (line.find(" of process ") != std::string::npos && endsWith(line, " closed")) return true;
    // "evmd: 12 more lines of closed connections in 10 s"
    return line.find(" more lines of closed connections in ") != std::string::npos;
}

void onDaemonLog(void*, const char* line) {
    const std::string text = line;
    if (isRoutineDaemonLine(text)) return;
    console::warning(console::fromProgram("evmd", text));
}
