// The system calls of a child process, counted by a thread of the test that traces it (ptrace).
// Two ways: every call the child enters (it then stops twice per call, so only counts that do
// not depend on its speed mean anything), or only the calls that the child's own seccomp filter
// hands to its tracer (filterForZeroTimeoutPolls), which leaves every other call at full speed.
// The child must be one this process may trace; where it may not (an emulator, a sandbox),
// attach() says so and the test is skipped.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace evmdtest {

// In the child, before the calls to watch: every poll with a zero time-out goes to the tracer
// (which must be attached by then: without one such a call fails). False where the filter is
// not built (not x86-64) or not taken.
inline bool filterForZeroTimeoutPolls() {
#if defined(__x86_64__)
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_poll, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The time-out, an int: the low half of the third argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
    return false;
#endif
}

class SystemCallTrace {
public:
    ~SystemCallTrace() { detach(); }

    // Traces pid from now on, counting only what its filter hands over. False when it cannot.
    bool attach(pid_t pid) {
        struct sigaction wake;
        memset(&wake, 0, sizeof wake);
        wake.sa_handler = [](int) {};  // no SA_RESTART: the tracing thread's wait returns
        sigemptyset(&wake.sa_mask);
        sigaction(SIGUSR2, &wake, nullptr);
        m_pid = pid;
        m_state.store(kStarting);
        m_thread = std::thread([this] { trace(); });
        while (m_state.load() == kStarting) pause(100);
        if (m_state.load() == kFailed) {
            m_thread.join();
            return false;
        }
        return true;
    }

    // Every call from now on (true), or only the filtered ones again (false). Returns when the
    // child runs in the new way.
    void countEveryCall(bool every) {
        m_wanted.store(every);
        while (m_every.load() != every && m_state.load() == kTracing) nudge();
    }

    long calls() const { return m_calls.load(); }  // entered while every call counted
    long callsOf(long number) const {
        return number >= 0 && static_cast<unsigned long>(number) < kNumbers
                   ? m_byNumber[number].load()
                   : 0;
    }
    // The calls counted so far by their numbers, as "number x times, ...", for a failure's
    // message.
    std::string callsByNumber() const {
        std::string text;
        for (unsigned long nr = 0; nr < kNumbers; ++nr) {
            const long times = m_byNumber[nr].load();
            if (times == 0) continue;
            if (!text.empty()) text += ", ";
            text += "call " + std::to_string(nr) + " x " + std::to_string(times);
        }
        return text;
    }
    long filtered() const { return m_filtered.load(); }  // handed over by the filter

    void detach() {
        if (!m_thread.joinable()) return;
        m_state.store(kEnding);
        while (m_state.load() != kDone) nudge();
        m_thread.join();
    }

private:
    enum { kStarting, kTracing, kFailed, kEnding, kDone };
    static const unsigned long kNumbers = 512;

    static void pause(long microseconds) {
        const struct timespec time = {0, microseconds * 1000};
        nanosleep(&time, nullptr);
    }
    // Wakes the tracing thread from its wait (it then looks at what is asked of it).
    void nudge() {
        pthread_kill(m_thread.native_handle(), SIGUSR2);
        pause(1000);
    }

    void trace() {
        const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACESECCOMP;
        if (ptrace(PTRACE_SEIZE, m_pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
            m_state.store(kFailed);
            return;
        }
        m_state.store(kTracing);
        for (;;) {
            // A change is made at the child's next stop; one is asked for at every wake-up
            // until then (a stop asked for during a call may come as that call's end, and an
            // extra stop is only resumed).
            if (m_state.load() == kEnding || m_wanted.load() != m_every.load())
                ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr);
            int status = 0;
            if (waitpid(m_pid, &status, __WALL) < 0) {
                if (errno == EINTR) continue;
                break;  // gone
            }
            if (WIFEXITED(status) || WIFSIGNALED(status)) break;
            if (!WIFSTOPPED(status)) continue;
            long deliver = 0;
            const int event = status >> 16;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                struct __ptrace_syscall_info info;
                if (ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void*>(sizeof info),
                           &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    ++m_calls;
                    if (info.entry.nr < kNumbers) ++m_byNumber[info.entry.nr];
                }
            } else if (event == PTRACE_EVENT_SECCOMP) {
                ++m_filtered;
            } else if (event == 0) {
                deliver = WSTOPSIG(status);  // a signal for the child: passed on
            }
            if (m_state.load() == kEnding) {
                ptrace(PTRACE_DETACH, m_pid, nullptr, reinterpret_cast<void*>(deliver));
                break;
            }
            const bool every = m_wanted.load();
            m_every.store(every);
            ptrace(every ? PTRACE_SYSCALL : PTRACE_CONT, m_pid, nullptr,
                   reinterpret_cast<void*>(deliver));
        }
        m_state.store(kDone);
    }

    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<int> m_state{kStarting};
    std::atomic<bool> m_wanted{false};
    std::atomic<bool> m_every{false};
    std::atomic<long> m_calls{0};
    std::atomic<long> m_filtered{0};
    std::atomic<long> m_byNumber[kNumbers] = {};
};

}  // namespace evmdtest
