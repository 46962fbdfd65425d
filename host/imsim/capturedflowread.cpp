// The one use of the capture library in imsim.
#include <cerrno>
#include <cstring>

#include "capturedflow.h"
#include "capturefile.h"
#include "common/cli.h"
#include "scenariofile.h"

namespace imsim {

int readCapturedFlow(const std::string& path, std::vector<CapturedMessage>* messages,
                     std::string* failure) {
    capture::Reader reader;
    if (!reader.open(path)) {
        *failure = "cannot read " + path + ": " + std::strerror(errno);
        return cli::kExitNoInput;
    }
    capture::Message message;
    for (;;) {
        switch (reader.next(&message)) {
        case capture::Reader::Got: {
            CapturedMessage captured;
            captured.stampMicros = message.stampMicros;
            captured.bytes = message.bytes;
            messages->push_back(captured);
            continue;
        }
        case capture::Reader::End:
        case capture::Reader::Cut: return 0;
        case capture::Reader::Bad:
            *failure = path + ": " + reader.problem();
            return kExitDataError;
        case capture::Reader::IoError:
            *failure = "cannot read " + path + ": " + std::strerror(errno);
            return cli::kExitNoInput;
        }
    }
}

}  // namespace imsim
