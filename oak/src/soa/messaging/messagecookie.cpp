// The process-wide default cookie.
#include "soa/messaging/messagecookie.h"

namespace soa {
namespace messaging {

const MessageCookie DEFAULT_MESSAGE_COOKIE = {0u, 0xFFFFFFFFu};

}  // namespace messaging
}  // namespace soa
