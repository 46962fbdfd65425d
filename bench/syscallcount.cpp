// The system calls of another process, counted under ptrace (see syscallcount.h).
#include "syscallcount.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>

namespace busbench {

namespace {

// Does nothing on purpose: a handled signal makes a blocked waitpid return with EINTR, where an
// ignored one would not wake it.
void onWake(int) {}

// Whether the call at its entry is a wait that was asked not to wait.
bool zeroTimeoutWait(pid_t pid, const struct __ptrace_syscall_info& info) {
    const auto* args = info.entry.args;
    switch (info.entry.nr) {
#ifdef SYS_poll
    case SYS_poll: return static_cast<int>(args[2]) == 0;
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait: return static_cast<int>(args[3]) == 0;
#endif
    case SYS_epoll_pwait: return static_cast<int>(args[3]) == 0;
    case SYS_ppoll:
#ifdef SYS_pselect6
    case SYS_pselect6:
#endif
    {
        // The time limit is ppoll's third argument and pselect6's fifth. A null pointer means
        // waiting without limit, so it does not count as zero.
        const uint64_t address = info.entry.nr == SYS_ppoll ? args[2] : args[4];
        if (address == 0) return false;
        struct timespec limit;
        struct iovec local = {&limit, sizeof limit};
        struct iovec remote = {reinterpret_cast<void*>(address), sizeof limit};
        // The pointer belongs to the traced process's address space, so the limit is copied from
        // there; a failed or short read counts as a real wait.
        return process_vm_readv(pid, &local, 1, &remote, 1, 0) ==
                   static_cast<ssize_t>(sizeof limit) &&
               limit.tv_sec == 0 && limit.tv_nsec == 0;
    }
    default: return false;
    }
}

}  // namespace

// Destroying a std::thread that is still joinable would terminate the program.
SystemCallCounter::~SystemCallCounter() {
    if (m_thread.joinable()) stop();
}

// Returns once the tracing thread has attached or failed. m_state carries the handshake: 0
// starting, 1 counting, -1 not attached, 2 stop requested, 3 tracing ended.
bool SystemCallCounter::start(pid_t pid) {
    struct sigaction wake;
    memset(&wake, 0, sizeof wake);
    wake.sa_handler = onWake;  // no SA_RESTART: the tracing thread's wait returns
    sigemptyset(&wake.sa_mask);
    sigaction(SIGUSR2, &wake, nullptr);
    m_pid = pid;
    m_count = SystemCallCount();
    m_state.store(0);
    // Linux ties a tracee to the thread that attached to it, so trace() makes every ptrace request
    // itself.
    m_thread = std::thread([this] { trace(); });
    while (m_state.load() == 0) {
        const struct timespec pause = {0, 100 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (m_state.load() < 0) {
        m_thread.join();
        return false;
    }
    return true;
}

SystemCallCount SystemCallCounter::stop() {
    if (!m_thread.joinable()) return m_count;
    m_state.store(2);
    while (m_state.load() != 3) {
        // Repeated each millisecond, because a signal landing between the thread's check of
        // m_state and its waitpid would wake nothing.
        pthread_kill(m_thread.native_handle(), SIGUSR2);
        const struct timespec pause = {0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    m_thread.join();
    return m_count;
}

void SystemCallCounter::trace() {
    // PTRACE_SEIZE attaches without stopping the process; the interrupt brings the stop that the
    // first PTRACE_SYSCALL needs.
    if (ptrace(PTRACE_SEIZE, m_pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0 ||
        ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr) != 0) {
        m_state.store(-1);
        return;
    }
    int status = 0;
    while (waitpid(m_pid, &status, __WALL) < 0 && errno == EINTR) {}
    ptrace(PTRACE_SYSCALL, m_pid, nullptr, nullptr);
    m_count.counted = true;
    m_state.store(1);
    bool interrupted = false;
    for (;;) {
        if (m_state.load() == 2 && !interrupted) {
            // Requested once: detaching needs a stopped process, and one blocked in a long call
            // might not stop by itself.
            ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr);
            interrupted = true;
        }
        if (waitpid(m_pid, &status, __WALL) < 0) {
            if (errno == EINTR) continue;
            break;  // gone
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        // Stays 0 for system call stops and for ptrace event stops (status >> 16 not zero), whose
        // SIGTRAP the process must not receive.
        int deliver = 0;
        // PTRACE_O_TRACESYSGOOD adds 0x80, telling these stops from a real SIGTRAP. Each call
        // stops at entry and exit; only the entry is counted.
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            if (ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void*>(sizeof info),
                       &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                ++m_count.calls;
                if (zeroTimeoutWait(m_pid, info)) ++m_count.zeroTimeoutWaits;
            }
        } else if ((status >> 16) == 0) {
            deliver = WSTOPSIG(status);  // a signal for the process: passed on
        }
        if (interrupted) {
            // Detaches at the first stop after the interrupt, handing over any signal that stop
            // held.
            ptrace(PTRACE_DETACH, m_pid, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(deliver)));
            break;
        }
        ptrace(PTRACE_SYSCALL, m_pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    m_state.store(3);
}

}  // namespace busbench
