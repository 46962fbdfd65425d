// What the peers of bus_bench share (see buspeer.h).
#include "buspeer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace busbench {

// The size field holds 44 - 12 = 32, the bytes after the three header words, which are stored in
// the machine's own byte order.
std::vector<unsigned char> messageBytes(uint32_t eventId) {
    std::vector<unsigned char> bytes(kMessageLength, 0x5A);
    const uint32_t header[3] = {eventId, 0, static_cast<uint32_t>(kMessageLength - 12)};
    memcpy(bytes.data(), header, sizeof header);
    return bytes;
}

uint32_t eventOf(const unsigned char* message) {
    uint32_t eventId;
    memcpy(&eventId, message, sizeof eventId);
    return eventId;
}

// An interrupted wait starts again with the full timeout, so signals can stretch the total. At end
// of file poll reports the descriptor, read returns 0, and the result is false.
bool readByte(int fd, int timeoutMs) {
    struct pollfd ready = {fd, POLLIN, 0};
    for (;;) {
        const int got = poll(&ready, 1, timeoutMs);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        char byte;
        const ssize_t length = read(fd, &byte, 1);
        if (length < 0 && errno == EINTR) continue;
        return length == 1;
    }
}

void writeByte(int fd, char byte) {
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {}
}

pid_t forkChild(int (*body)(void*), void* context) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be written twice.
        _exit(body(context));
    }
    return pid;
}

void endChild(pid_t pid) {
    // To kill(), 0 means the caller's process group and -1 every process it may signal, so a
    // failed fork's result must stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 100; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool AckPipe::open() {
    int ends[2];
    // Children made by fork keep both ends, while a program started by exec does not inherit them.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
}

void AckPipe::closeBoth() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
    // The reset makes a second call harmless, as it could otherwise close a reused descriptor
    // number.
    read = write = -1;
}

}  // namespace busbench
