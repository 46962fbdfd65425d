// Lines over a descriptor (see lineio.h).
#include "support/lineio.h"

#include <poll.h>
#include <unistd.h>

#include "support/monotonicclock.h"

namespace evmdtest {

bool readLine(int fd, std::string* line, int timeoutMs) {
    line->clear();
    // The deadline covers the whole line, so bytes that trickle in do not extend the wait.
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        struct pollfd waitFor = {fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the check of the time left
        // decides whether to give up.
        if (poll(&waitFor, 1, static_cast<int>(left)) <= 0) continue;
        char c;
        // Reading single bytes leaves everything after the newline in the descriptor for the next
        // call.
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

}  // namespace evmdtest
