// A forked helper process of a test (see forkedchild.h).
#include "support/forkedchild.h"

#include <unistd.h>

#include "common/childprocess.h"

namespace evmdtest {

Child spawn(const std::function<int(int in, int out)>& body) {
    int down[2];
    int up[2];
    Child child;
    if (pipe(down) != 0 || pipe(up) != 0) return child;
    child.pid = fork();
    if (child.pid == 0) {
        // The child drops its copies of the test's ends; while it held the write end of down, its
        // own reads could not reach end of input.
        close(down[1]);
        close(up[0]);
        const int code = body(down[0], up[1]);
        // _exit skips the exit handlers and stdio buffers inherited from the test process, so body
        // must flush what it buffers.
        _exit(code);
    }
    close(down[0]);
    close(up[1]);
    child.toChild = down[1];
    child.fromChild = up[0];
    return child;
}

int waitChild(Child& child, int timeoutMs) {
    if (child.pid <= 0) return -1;
    const int code = hostutil::waitForChild(child.pid, timeoutMs);
    child.pid = -1;
    close(child.toChild);
    close(child.fromChild);
    return code;
}

}  // namespace evmdtest
