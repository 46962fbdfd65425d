// The end-to-end tests' programs and unit folder.
#include "installflow.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../platform/wavtestfile.h"
#include "evmdprocess.h"

namespace installflow {

// The child is stopped before the join because the reader leaves its loop only once both pipes are
// at their end. A program never started has no reader, and a thread still joinable at destruction
// would terminate the test.
Program::~Program() {
    m_child.stop();
    if (m_reader.joinable()) m_reader.join();
}

bool Program::start(const std::vector<std::string>& arguments) {
    int out[2], err[2];
    // Close-on-exec keeps these ends out of other programs the test starts. A stray copy of a
    // write end would hold back the end of file the reader waits for.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    const bool started = m_child.start(arguments, out[1], err[1]);
    // The parent's write ends must go, or the reader would never see end of file and m_closed
    // would stay false.
    close(out[1]);
    close(err[1]);
    if (!started) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    // From here the reader thread owns both read ends and closes them itself.
    m_reader = std::thread(&Program::read, this, out[0], err[0]);
    return true;
}

void Program::read(int outFd, int errFd) {
    // A read may stop in mid-line, so each stream keeps its own unfinished text: "imsim: re" and
    // then "ady\n" become one line.
    std::string partial[2];
    bool open[2] = {true, true};
    const int fds[2] = {outFd, errFd};
    while (open[0] || open[1]) {
        struct pollfd waitFor[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            waitFor[n] = {fds[i], POLLIN, 0};
            // The poll set holds open streams only, so a slot is not a stream number: once
            // standard output has ended, slot 0 is standard error and which[0] is 1.
            which[n++] = i;
        }
        if (poll(waitFor, n, -1) < 0) continue;
        for (nfds_t k = 0; k < n; ++k) {
            // A hang-up counts as readable, so that read() drains what is left and then returns 0,
            // which marks the stream as ended.
            if (!(waitFor[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = which[k];
            char buffer[4096];
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got <= 0) {
                open[i] = false;
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            for (ssize_t c = 0; c < got; ++c) {
                if (buffer[c] == '\n') {
                    m_lines.push_back(Line{partial[i], i == 1, Clock::now()});
                    partial[i].clear();
                } else {
                    partial[i] += buffer[c];
                }
            }
            m_changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Text that ended without a newline still becomes a line.
    for (int i = 0; i < 2; ++i)
        if (!partial[i].empty()) m_lines.push_back(Line{partial[i], i == 1, Clock::now()});
    close(outFd);
    close(errFd);
    m_closed = true;
    m_changed.notify_all();
}

// Lines that came before the call count too, so a test cannot miss one by asking late.
bool Program::waitForLine(const std::string& text, int timeoutMs) {
    auto seen = [&] {
        for (const Line& line : m_lines)
            if (!line.error && line.text.find(text) != std::string::npos) return true;
        return false;
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return seen() || m_closed; });
    return seen();
}

int Program::wait(int timeoutMs) {
    if (!m_child.running()) return m_child.exitCode();
    // The lock is taken only after this wait, since the reader needs it to store lines meanwhile.
    const int code = m_child.waitForExit(timeoutMs);
    // The output is complete once the program and whatever it started have closed it.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_closed; });
    return code;
}

std::vector<Program::Line> Program::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> Program::out() const {
    std::vector<std::string> texts;
    for (const Line& line : lines())
        if (!line.error) texts.push_back(line.text);
    return texts;
}

std::vector<std::string> Program::err() const {
    std::vector<std::string> texts;
    for (const Line& line : lines())
        if (line.error) texts.push_back(line.text);
    return texts;
}

// Here the whole line must match, while find() accepts a part of it.
size_t Program::count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : out()) n += line == text;
    return n;
}

// Indexes count standard output only, and lines are only ever appended, so results of separate
// calls can be compared to check order.
long Program::find(const std::string& text) const {
    const std::vector<std::string> texts = out();
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
}

UnitFolder::UnitFolder() {
    m_folder = evmdtest::makePrivateFolder();
    if (m_folder.empty()) return;
    const std::string folders[] = {root(), root() + "/UserData", root() + "/UserData/Tovrel",
                                   capture()};
    // Parents stand before children in the list, as mkdir makes one level at a time.
    for (const std::string& folder : folders) mkdir(folder.c_str(), 0700);
    // At 8000 samples a second, 2400 samples last 300 ms and 1600 last 200 ms. The ramps repeat
    // every 40 and every 16 samples, so the two prompts differ in content as well as length.
    std::vector<int16_t> first(2400), second(1600);
    for (size_t i = 0; i < first.size(); ++i) first[i] = int16_t((i % 40) * 800 - 16000);
    for (size_t i = 0; i < second.size(); ++i) second[i] = int16_t((i % 16) * 2000 - 16000);
    if (!wavtest::writeFile(prompt("ENU_99054.wav"), wavtest::pcm16File(1, 8000, first)) ||
        !wavtest::writeFile(prompt("ENU_99052.wav"), wavtest::pcm16File(1, 8000, second))) {
        // An empty m_folder is how ready() reports the failure.
        evmdtest::removeTree(m_folder);
        m_folder.clear();
    }
}

UnitFolder::~UnitFolder() { evmdtest::removeTree(m_folder); }

// A log that does not exist fails to open, and the first getline then ends the loop with no lines.
std::vector<std::string> UnitFolder::captureLog() const {
    std::ifstream in(capture() + "/capture.log");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

}  // namespace installflow
