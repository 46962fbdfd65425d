// The one use of the capture library in imsim: the capture read through the capture library's
// one loop, which says how a file that is not whole ended.
#include "buscapture/capturereading.h"
#include "capturedflow.h"

namespace imsim {

int readCapturedFlow(const cli::Program& program, const std::string& path,
                     std::vector<CapturedMessage>* messages) {
    const buscapture::CaptureRead read =
        buscapture::readCapture(program, path, [&](buscapture::Message& message) {
            CapturedMessage captured;
            captured.stampMicros = message.stampMicros;
            captured.bytes = message.bytes;
            messages->push_back(captured);
            return true;
        });
    return read.usable() ? 0 : read.exitStatus();
}

}  // namespace imsim
