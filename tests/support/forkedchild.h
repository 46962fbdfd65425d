// A forked helper process of a test, with a line pipe each way, and its bounded end.
#pragma once

#include <sys/types.h>

#include <functional>

namespace evmdtest {

// A forked helper process running body(in, out): in reads lines from the test, out writes lines
// to it. The body's result is the exit code.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
Child spawn(const std::function<int(int in, int out)>& body);
// The child's exit code; -1 when it did not end in time (it is then killed).
int waitChild(Child& child, int timeoutMs);

}  // namespace evmdtest
