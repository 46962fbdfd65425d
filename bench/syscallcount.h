// The system calls of another process of ours, counted: a thread of this process traces it
// (ptrace) from start() to stop() and counts every call it enters, and the waits among them
// that were asked not to wait (poll, ppoll, epoll_wait, select with a zero time-out). The
// process runs slower while it is traced; a count where each message is alone in its turn of
// the process's loop (a ping-pong) does not depend on that.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace busbench {

struct SystemCallCount {
    bool counted = false;  // false: the process could not be traced
    long calls = 0;
    long zeroTimeoutWaits = 0;
};

class SystemCallCounter {
public:
    ~SystemCallCounter();
    // Returns once the process is traced; false when it cannot be.
    bool start(pid_t pid);
    SystemCallCount stop();

private:
    void trace();

    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<int> m_state{0};  // 0 starting, 1 tracing, -1 failed, 2 stopping, 3 done
    SystemCallCount m_count;
};

}  // namespace busbench
