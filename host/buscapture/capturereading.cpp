// The one loop over a capture's messages (see capturereading.h).
#include "buscapture/capturereading.h"

#include <errno.h>
#include <string.h>

namespace buscapture {

namespace {

// The ending said, and the packets passed over after it.
CaptureRead ended(const cli::Program& program, const Reader& reader, const std::string& path,
                  CaptureRead::Outcome outcome) {
    // Taken once reading has stopped, so it covers the whole pass; it also goes into the result,
    // where exitStatus() turns a whole read into a data error.
    const unsigned long long skipped = reader.skipped();
    if (skipped > 0) {
        cli::warn(program, "%s: skipped %llu %s longer than %u bytes (more than the bus carries)",
                  path.c_str(), skipped, skipped == 1 ? "packet" : "packets", kSnapLength);
    }
    return CaptureRead(outcome, skipped);
}

}  // namespace

int CaptureRead::exitStatus() const {
    switch (m_outcome) {
    // With 2 packets passed over, a whole read gives 65 although usable() stays true: what was
    // handed over is not all there was.
    case whole: return m_skipped > 0 ? cli::kExitDataError : cli::kExitOk;
    case cut:
    case notCapture: return cli::kExitDataError;
    case cannotOpen: return cli::kExitNoInput;
    case readFailed: return cli::kExitIoError;
    case outOfMemory: return cli::kExitSoftware;
    }
    // Reached only by a value outside the enumeration.
    return cli::kExitSoftware;
}

CaptureRead openCapture(const cli::Program& program, Reader& reader, const std::string& path) {
    if (reader.open(path)) return CaptureRead(CaptureRead::whole);
    // Kept before warn() and strerror() run, since either may change errno and the choice of
    // outcome below still depends on it.
    const int error = errno;
    cli::warn(program, "cannot read %s: %s", path.c_str(), strerror(error));
    return CaptureRead(error == ENOMEM ? CaptureRead::outOfMemory : CaptureRead::cannotOpen);
}

CaptureRead readCapture(const cli::Program& program, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage) {
    Reader reader;
    const CaptureRead opened = openCapture(program, reader, path);
    // Here whole means only that the input is open. A failure has already been reported by
    // openCapture() and is returned as it is.
    if (opened.outcome() != CaptureRead::whole) return opened;
    return readCapture(program, reader, path, onMessage);
}

CaptureRead readCapture(const cli::Program& program, Reader& reader, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage) {
    // One object serves every next() call, so a callback that wants to keep a message must copy or
    // move it out before it returns.
    Message message;
    unsigned long long read = 0;
    for (;;) {
        switch (reader.next(&message)) {
        case Reader::Got:
            ++read;
            // Stopping early counts as whole: the rest is not read, so a cut further on goes
            // unreported.
            if (!onMessage(message)) return ended(program, reader, path, CaptureRead::whole);
            break;
        case Reader::End: return ended(program, reader, path, CaptureRead::whole);
        case Reader::Cut:
            cli::warn(program, "%s: cut short inside a block after %llu whole message%s",
                      path.c_str(), read, read == 1 ? "" : "s");
            return ended(program, reader, path, CaptureRead::cut);
        case Reader::Bad:
            cli::warn(program, "%s: %s", path.c_str(), reader.problem().c_str());
            return ended(program, reader, path, CaptureRead::notCapture);
        case Reader::IoError:
            cli::warn(program, "cannot read %s: %s", path.c_str(), strerror(errno));
            return ended(program, reader, path, CaptureRead::readFailed);
        case Reader::NoMemory:
            cli::warn(program, "cannot read %s: %s", path.c_str(), strerror(ENOMEM));
            return ended(program, reader, path, CaptureRead::outOfMemory);
        }
    }
}

}  // namespace buscapture
