#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/standardoutput.h"

namespace console {
namespace {

const int kRedrawEveryMs = 200;

std::mutex g_mutex;  // one writer at a time, and the status line's state
bool g_quiet = false;
bool g_statusShown = false;  // the status line is on the screen
std::string g_statusText;    // what it shows
std::function<std::string()> g_source;
std::condition_variable g_changed;
bool g_blocked = false;        // a Block lives
std::thread::id g_blockOwner;  // on this thread
std::condition_variable g_unblocked;
bool g_stop = false;
std::thread g_thread;

size_t terminalWidth() {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

// With g_mutex held.
void clearStatusLocked() {
    if (!g_statusShown) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    g_statusShown = false;
}

// Draws what the source says now; an unchanged line already on the screen is left as it is.
// The source takes its own lock only, never this one, so it may be asked with this one held.
void drawStatusLocked() {
    if (!g_source || g_stop) return;
    std::string text = g_source();
    if (text.size() > terminalWidth()) text.resize(terminalWidth());
    if (g_statusShown && text == g_statusText) return;
    std::fputs("\r\033[K", stdout);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    g_statusText = text;
    g_statusShown = !text.empty();
}

void writeLine(FILE* stream, const std::string& text) {
    std::unique_lock<std::mutex> lock(g_mutex);
    const std::thread::id self = std::this_thread::get_id();
    g_unblocked.wait(lock, [&] { return !g_blocked || g_blockOwner == self; });
    clearStatusLocked();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    // A failed line on standard output is said once, at the end (common/standardoutput.h).
    if (std::fflush(stream) != 0 && stream == stdout) cli::noteOutputFailure(errno);
    drawStatusLocked();
}

void redrawLoop() {
    std::unique_lock<std::mutex> lock(g_mutex);
    while (!g_stop) {
        drawStatusLocked();
        g_changed.wait_for(lock, std::chrono::milliseconds(kRedrawEveryMs));
    }
    clearStatusLocked();
}

}  // namespace

void setQuiet(bool quiet) { g_quiet = quiet; }
bool quiet() { return g_quiet; }

void line(const std::string& text) { writeLine(stdout, text); }

void say(const std::string& text) {
    if (!g_quiet) writeLine(stdout, "tovrel-install: " + text);
}

void error(const std::string& text) { writeLine(stderr, "tovrel-install: " + text); }

void warning(const std::string& text) { writeLine(stderr, text); }

std::string fromProgram(const std::string& program, const std::string& line) {
    const std::string prefix = program + ": ";
    return line.compare(0, prefix.size(), prefix) == 0 ? line : prefix + line;
}

Block::Block() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_unblocked.wait(lock, [] { return !g_blocked; });
    g_blocked = true;
    g_blockOwner = std::this_thread::get_id();
}

Block::~Block() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_blocked = false;
    }
    g_unblocked.notify_all();
}

bool startStatusLine(std::function<std::string()> source) {
    if (g_quiet || !isatty(STDOUT_FILENO) || g_thread.joinable()) return false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_source = std::move(source);
        g_stop = false;
    }
    try {
        g_thread = std::thread(&redrawLoop);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_source = nullptr;
        return false;  // the flow runs all the same, with its plain lines only
    }
    return true;
}

void refreshStatusLine() { g_changed.notify_all(); }

void stopStatusLine() {
    if (!g_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stop = true;
    }
    g_changed.notify_all();
    g_thread.join();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = nullptr;
}

}  // namespace console
