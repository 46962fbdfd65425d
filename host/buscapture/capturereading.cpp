// The one loop over a capture's messages (see capturereading.h).
#include "buscapture/capturereading.h"

#include <errno.h>
#include <string.h>

namespace buscapture {

int CaptureRead::exitStatus() const {
    switch (m_outcome) {
    case whole: return cli::kExitOk;
    case cut:
    case notCapture: return cli::kExitDataError;
    case cannotOpen: return cli::kExitNoInput;
    case readFailed: return cli::kExitIoError;
    }
    return cli::kExitSoftware;
}

CaptureRead readCapture(const cli::Program& program, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage) {
    Reader reader;
    if (!reader.open(path)) {
        cli::warn(program, "cannot read %s: %s", path.c_str(), strerror(errno));
        return CaptureRead(CaptureRead::cannotOpen);
    }
    Message message;
    unsigned long long read = 0;
    for (;;) {
        switch (reader.next(&message)) {
        case Reader::Got:
            ++read;
            if (!onMessage(message)) return CaptureRead(CaptureRead::whole);
            break;
        case Reader::End: return CaptureRead(CaptureRead::whole);
        case Reader::Cut:
            cli::warn(program, "%s: cut short inside a block after %llu whole message%s",
                      path.c_str(), read, read == 1 ? "" : "s");
            return CaptureRead(CaptureRead::cut);
        case Reader::Bad:
            cli::warn(program, "%s: %s", path.c_str(), reader.problem().c_str());
            return CaptureRead(CaptureRead::notCapture);
        case Reader::IoError:
            cli::warn(program, "cannot read %s: %s", path.c_str(), strerror(errno));
            return CaptureRead(CaptureRead::readFailed);
        }
    }
}

}  // namespace buscapture
