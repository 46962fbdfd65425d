#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace console {
namespace {

const int kRedrawEveryMs = 200;

std::mutex g_mutex;  // one writer at a time, and the status line's state
bool g_quiet = false;
bool g_statusShown = false;  // the status line is on the screen
std::string g_statusText;    // what it shows
std::function<std::string()> g_source;
std::condition_variable g_changed;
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
    std::lock_guard<std::mutex> lock(g_mutex);
    clearStatusLocked();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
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
