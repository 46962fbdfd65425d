// The end-to-end tests' programs and unit folder.
#include "support/installflow.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/folders.h"
#include "support/wavtestfile.h"

namespace installflow {

bool Program::start(const std::vector<std::string>& arguments) {
    // Both streams are captured, and each line's error flag is what out() and err() later use to
    // tell them apart.
    return ChildProcess::start(arguments, hostutil::ChildOptions(hostutil::ChildStream::capture,
                                                                 hostutil::ChildStream::capture));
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

size_t Program::count(const std::string& text) const {
    size_t n = 0;
    // The comparison adds 1 for an equal line and 0 otherwise; a line that merely contains text
    // does not count.
    for (const std::string& line : out()) n += line == text;
    return n;
}

long Program::find(const std::string& text) const {
    // The index counts standard output lines only: with an error line arriving between two output
    // lines, the second output line is still index 1.
    const std::vector<std::string> texts = out();
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
}

UnitFolder::UnitFolder() {
    m_folder = evmdtest::makePrivateFolder();
    // Without a folder nothing is created and ready() stays false, so a test must ask ready()
    // before it uses the paths.
    if (m_folder.empty()) return;
    // Parents come before their subfolders because mkdir makes one level at a time.
    const std::string folders[] = {root(), root() + "/UserData", root() + "/UserData/Tovrel",
                                   capture()};
    for (const std::string& folder : folders) mkdir(folder.c_str(), 0700);
    // At 8000 samples a second, 2400 samples last 300 ms and 1600 last 200 ms.
    std::vector<int16_t> first(2400), second(1600);
    // A sawtooth that climbs from -16000 to 39 * 800 - 16000 = 15200 and restarts every 40
    // samples, 200 times a second.
    for (size_t i = 0; i < first.size(); ++i) first[i] = int16_t((i % 40) * 800 - 16000);
    // This one restarts every 16 samples, 500 times a second, and peaks at 14000, so the two
    // prompts differ in pitch as well as length.
    for (size_t i = 0; i < second.size(); ++i) second[i] = int16_t((i % 16) * 2000 - 16000);
    if (!wavtest::writeFile(prompt("ENU_99054.wav"), wavtest::pcm16File(1, 8000, first)) ||
        !wavtest::writeFile(prompt("ENU_99052.wav"), wavtest::pcm16File(1, 8000, second))) {
        // A half-filled folder is removed at once, and clearing the name makes ready() false and
        // leaves the destructor nothing to remove.
        evmdtest::removeTree(m_folder);
        m_folder.clear();
    }
}

UnitFolder::~UnitFolder() { evmdtest::removeTree(m_folder); }

std::vector<std::string> UnitFolder::captureLog() const {
    // A log that does not exist fails the stream, so the first getline ends the loop and the
    // result is empty.
    std::ifstream in(capture() + "/capture.log");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    // Stream buffer iterators copy raw bytes, whitespace included; a file that cannot be opened
    // gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

}  // namespace installflow
