// The soak of the bus: evmd with 50 publishers and 50 readers (slow ones and ones that never
// read among them) across 20 classes, each client a process of its own (soakclient), one of them
// killed and a new one started every 100 ms, and the installer's whole flow run 20 times on the
// same daemon meanwhile. At the end every reader that kept reading must have had every message
// published to its classes while it was subscribed, in each publisher's order; every refusal
// must have been visible (a failed write with its code, or a closed queue with the daemon's log
// line); each flow must have been granted; and the daemon's memory and descriptors must be back
// near where they started. It runs only when TOVREL_SOAK_SECONDS gives its length (scripts/
// stress.sh runs it for a minute); it prints its figures.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/monotonicclock.h"
#include "support/sanitizers.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"

namespace {

using evmdtest::nowMs;
using Program = hostutil::ChildProcess;

const int kPublishers = 50;
const int kReaders = 50;
const int kSlowReaders = 10;
const int kNeverReading = 5;
const unsigned kFirstClass = 200;
const unsigned kClasses = 20;
const int kFlows = 20;
const int kKillEveryMs = 100;

struct Client {
    bool publisher = false;
    std::string mode;  // of a reader: normal, slow or never
    unsigned id = 0;
    std::vector<unsigned> classes;
    std::unique_ptr<Program> program;
    pid_t pid = -1;
    bool killed = false;
    int status = -1;
    std::string output;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Resident memory (kB) and open descriptors of a process.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int descriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return -1;
    int count = 0;
    for (const std::filesystem::directory_iterator end; !error && entry != end;
         entry.increment(error))
        ++count;
    return count;
}

class BusSoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* seconds = getenv("TOVREL_SOAK_SECONDS");
        soakMs = seconds ? atol(seconds) * 1000 : 0;
        if (soakMs <= 0) GTEST_SKIP() << "set TOVREL_SOAK_SECONDS to run the soak";
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        socket = folder + "/evm.sock";
        endFile = folder + "/ends";
        const wavtest::Bytes prompt = wavtest::pcm16File(1, 8000, std::vector<int16_t>(800, 300));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99054.wav", prompt));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99052.wav", prompt));
    }
    void TearDown() override {
        clients.clear();
        if (!folder.empty()) evmdtest::removeTree(folder);
    }

    // Starts client slot's next incarnation, with a new id.
    void start(Client& c) {
        c.id = nextId++;
        c.program.reset(new Program);
        c.killed = false;
        std::vector<std::string> args = {TOVREL_SOAKCLIENT_PATH, socket};
        if (c.publisher) {
            args.insert(args.end(), {"publish", std::to_string(c.id)});
        } else {
            args.insert(args.end(), {"read", std::to_string(c.id), c.mode, endFile});
        }
        for (unsigned eventClass : c.classes) args.push_back(std::to_string(eventClass));
        ASSERT_TRUE(c.program->start(args, hostutil::capturedTogether()));
        c.pid = c.program->pid();
        ++started;
        if (!c.publisher) {
            ASSERT_TRUE(c.program->waitForLine("ready ", 30000)) << c.program->output();
        }
    }
    // Ends the incarnation: its output and status go to the record of every client there was.
    void retire(Client& c, int status, bool killed) {
        Client record;
        record.publisher = c.publisher;
        record.mode = c.mode;
        record.id = c.id;
        record.pid = c.pid;
        record.classes = c.classes;
        record.killed = killed;
        record.status = status;
        record.output = c.program->output();
        c.program.reset();
        done.push_back(std::move(record));
    }

    long long soakMs = 0;
    std::string folder, socket, endFile;
    testsupport::TempUnit unit;
    std::vector<Client> clients;
    std::vector<Client> done;
    unsigned nextId = 1;
    int started = 0;
};

TEST_F(BusSoakTest, ClientsComeAndGoTheFlowIsGrantedAndNoReaderThatKeptReadingLosesAMessage) {
    evmdtest::Daemon daemon;
    ASSERT_TRUE(daemon.start(socket)) << daemon.log();
    const long rssBefore = residentKb(daemon.pid());
    const int fdsBefore = descriptors(daemon.pid());

    // The interaction-manager peer answers every request of the flows.
    Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", socket}, hostutil::capturedTogether()));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 15000)) << peer.output();

    clients.resize(kPublishers + kReaders);
    for (int i = 0; i < kPublishers; ++i) {
        Client& c = clients[i];
        c.publisher = true;
        c.classes = {kFirstClass + i % kClasses, kFirstClass + (i + 7) % kClasses,
                     kFirstClass + (i + 13) % kClasses};
    }
    for (int i = 0; i < kReaders; ++i) {
        Client& c = clients[kPublishers + i];
        c.mode = i < kNeverReading ? "never" : i < kNeverReading + kSlowReaders ? "slow" : "normal";
        c.classes = {kFirstClass + i % kClasses};
        if (c.mode != "never") c.classes.push_back(kFirstClass + (i + 3) % kClasses);
    }
    for (Client& c : clients) {
        start(c);
        if (HasFatalFailure()) return;
    }

    // The flows, one after the other, on a thread of their own.
    std::vector<int> flowStatus;
    std::vector<std::string> flowOutput;
    std::atomic<int> flowsDone{0};
    std::thread flows([&]() {
        for (int i = 0; i < kFlows; ++i) {
            Program installer;
            if (!installer.start(
                    {TOVREL_TOVREL_INSTALL_PATH, "--bus", socket, "--no-peer", "--audio", "null",
                     "--root", unit.root(), "--language", "ENU", "--library", TOVREL_LIBRARY_FILE},
                    hostutil::capturedTogether())) {
                flowStatus.push_back(-2);
                flowOutput.push_back("(not started)");
            } else {
                flowStatus.push_back(installer.waitForExit(120000));
                flowOutput.push_back(installer.output());
            }
            ++flowsDone;
        }
    });

    // Every 100 ms one client is killed and another takes its place, publishers and readers in
    // turn; the soak lasts its length, and at least until the flows are through.
    std::mt19937 random(12345);
    int kills = 0;
    const long long startedAt = nowMs();
    for (long long next = startedAt + kKillEveryMs;; next += kKillEveryMs) {
        while (nowMs() < next) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (nowMs() - startedAt >= soakMs && flowsDone.load() >= kFlows) break;
        if (nowMs() - startedAt >= soakMs + 600000) break;  // the flows are hopelessly late
        const size_t first = kills % 2 == 0 ? 0 : kPublishers;
        Client& victim = clients[first + random() % (kills % 2 == 0 ? kPublishers : kReaders)];
        ++kills;
        victim.program->signal(SIGKILL);
        // A reader that was cut off may have ended by itself before: then it was not killed.
        const int status = victim.program->waitForExit(10000);
        retire(victim, status, status == 128 + SIGKILL);
        start(victim);
        if (HasFatalFailure()) break;
    }
    flows.join();
    const long long soakTookMs = nowMs() - startedAt;

    // The end: the publishers stop and send their end markers; the readers read up to them.
    for (Client& c : clients)
        if (c.publisher) c.program->signal(SIGTERM);
    std::ofstream ends(endFile);
    for (Client& c : clients) {
        if (!c.publisher) continue;
        const int status = c.program->waitForExit(60000);
        if (status == 0) {
            ends << c.id;
            for (unsigned eventClass : c.classes) ends << ' ' << eventClass;
            ends << '\n';
        }
        retire(c, status, false);
    }
    ends.close();
    for (Client& c : clients)
        if (!c.publisher) c.program->signal(SIGUSR1);
    for (Client& c : clients)
        if (!c.publisher) retire(c, c.program->waitForExit(90000), false);
    peer.signal(SIGTERM);
    peer.waitForExit(10000);

    // The daemon lets go of the connections of the clients that are gone (the last of them,
    // the settling request's own, a moment after it answered).
    ASSERT_TRUE(evmdtest::busSettled(socket));
    for (const long long until = nowMs() + 10000;
         descriptors(daemon.pid()) > fdsBefore && nowMs() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long rssAfter = residentKb(daemon.pid());
    const int fdsAfter = descriptors(daemon.pid());
    const std::string log = daemon.log();

    // The publishers: what each had accepted (number -> time before its write), and every refusal
    // by its code.
    struct Published {
        std::map<unsigned, long long> at;
        unsigned last = 0;
        bool ended = false;
    };
    std::map<unsigned, Published> published;
    std::map<unsigned, unsigned long> refusedByCode;
    unsigned long publishedCount = 0;
    for (const Client& c : done) {
        if (!c.publisher) continue;
        Published& p = published[c.id];
        for (const std::string& line : linesOf(c.output)) {
            std::istringstream fields(line);
            std::string kind;
            unsigned seq = 0;
            fields >> kind >> seq;
            if (kind == "P") {
                long long at = 0;
                fields >> at;
                p.at[seq] = at;
                ++publishedCount;
            } else if (kind == "R") {
                unsigned code = 0;
                fields >> code;
                ++refusedByCode[code];
            } else if (kind == "E") {
                p.ended = true;
                p.last = seq;
            }
        }
        if (!c.killed) {
            EXPECT_TRUE(p.ended) << "publisher " << c.id << " status " << c.status << "\n"
                                 << c.output.substr(0, 2000);
        }
    }
    std::map<unsigned, std::vector<unsigned> > classesOf;
    for (const Client& c : done)
        if (c.publisher) classesOf[c.id] = c.classes;

    // The readers that never read: each one the daemon cut off found its queue failed at the
    // end, and only those.
    int neverCutOff = 0;
    for (const Client& c : done) {
        if (c.publisher || c.mode != "never" || c.killed) continue;
        const bool failed = c.output.find("X ") != std::string::npos;
        const bool logged =
            log.find(" of process " + std::to_string(c.pid) + " cut off") != std::string::npos;
        EXPECT_EQ(failed, logged) << "reader " << c.id << " (never reads)\n" << c.output;
        EXPECT_EQ(c.status, failed ? 4 : 0) << c.output;
        neverCutOff += failed;
    }

    // The readers that kept reading to the end.
    unsigned long delivered = 0;
    int keptReading = 0, cutOff = 0, cutOffLogged = 0;
    for (const Client& c : done) {
        if (c.publisher || c.mode == "never" || c.killed) continue;
        const std::vector<std::string> lines = linesOf(c.output);
        long long readyAt = 0;
        bool failed = false;
        std::map<std::pair<unsigned, unsigned>, std::vector<unsigned> >
            heard;  // first, last, count, ended
        for (const std::string& line : lines) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "ready") fields >> readyAt;
            if (kind == "V") ADD_FAILURE() << "reader " << c.id << ": " << line;
            if (kind == "X") failed = true;
            if (kind == "S") {
                unsigned id, eventClass, first, last, count, ended;
                fields >> id >> eventClass >> first >> last >> count >> ended;
                heard[std::make_pair(id, eventClass)] = {first, last, count, ended};
                delivered += count;
            }
        }
        if (failed) {
            // Its queue was closed by the daemon: visible to the reader, and in the log.
            ++cutOff;
            if (log.find(" of process " + std::to_string(c.pid) + " cut off") != std::string::npos)
                ++cutOffLogged;
            EXPECT_EQ(c.status, 4) << c.output;
            continue;
        }
        EXPECT_EQ(c.status, 0) << "reader " << c.id << "\n" << c.output.substr(0, 2000);
        ++keptReading;
        // Every message published to its classes after it had subscribed reached it.
        for (const auto& entry : published) {
            const unsigned id = entry.first;
            const Published& p = entry.second;
            const std::vector<unsigned>& pc = classesOf[id];
            for (unsigned eventClass : c.classes) {
                bool publishesThere = false;
                for (unsigned own : pc) publishesThere |= own == eventClass;
                if (!publishesThere) continue;
                const auto found = heard.find(std::make_pair(id, eventClass));
                for (const auto& message : p.at) {
                    if (pc[(message.first - 1) % pc.size()] != eventClass) continue;
                    if (message.second <= readyAt) continue;
                    ASSERT_NE(found, heard.end())
                        << "reader " << c.id << " never heard publisher " << id << " on class "
                        << eventClass << " (message " << message.first << ")";
                    EXPECT_LE(found->second[0], message.first)
                        << "reader " << c.id << " publisher " << id;
                    EXPECT_GE(found->second[1], message.first)
                        << "reader " << c.id << " publisher " << id;
                }
                if (p.ended) {
                    ASSERT_NE(found, heard.end()) << "reader " << c.id << " publisher " << id;
                    EXPECT_EQ(found->second[3], 1u) << "reader " << c.id << " publisher " << id;
                }
            }
        }
    }
    EXPECT_GT(keptReading, 0);
    EXPECT_EQ(cutOffLogged, cutOff) << log;

    // Each flow was granted and ended with its release.
    int granted = 0;
    for (size_t i = 0; i < flowStatus.size(); ++i) {
        EXPECT_EQ(flowStatus[i], 0) << "flow " << i + 1 << "\n"
                                    << (i < flowOutput.size() ? flowOutput[i] : "");
        if (i < flowOutput.size() && flowStatus[i] == 0 &&
            flowOutput[i].find("VR bus:   granted (result 76247)") != std::string::npos)
            ++granted;
    }
    EXPECT_EQ(granted, kFlows);
    EXPECT_EQ(static_cast<int>(flowStatus.size()), kFlows);

    // The daemon is back where it started: every connection of the gone clients closed, and the
    // memory of the waiting messages given back up to a small margin.
    EXPECT_EQ(fdsAfter, fdsBefore);
    // A sanitizer's allocator holds freed blocks back, so its margin is wide.
    const long marginKb = testsupport::kSanitizedMemory ? 32 * 1024 : 4 * 1024;
    EXPECT_LT(rssAfter - rssBefore, marginKb) << rssBefore << " kB -> " << rssAfter << " kB";

    size_t cutOffLines = 0;
    for (size_t at = log.find(" cut off"); at != std::string::npos;
         at = log.find(" cut off", at + 1))
        ++cutOffLines;
    std::string refusals;
    for (const auto& entry : refusedByCode)
        refusals +=
            " code " + std::to_string(entry.first) + ": " + std::to_string(entry.second) + ";";
    printf("soak: %lld s, %d clients started, %d killed; %d flows, %d granted\n", soakTookMs / 1000,
           started, kills, static_cast<int>(flowStatus.size()), granted);
    printf("soak: %lu messages published, %lu delivered to the %d readers that kept reading\n",
           publishedCount, delivered, keptReading);
    printf(
        "soak: refused writes:%s queues cut off: %zu daemon log lines; seen at the end by %d "
        "readers that read and %d that never read\n",
        refusals.empty() ? " none;" : refusals.c_str(), cutOffLines, cutOff, neverCutOff);
    printf("soak: daemon resident memory %ld kB -> %ld kB, descriptors %d -> %d\n", rssBefore,
           rssAfter, fdsBefore, fdsAfter);
}

}  // namespace
