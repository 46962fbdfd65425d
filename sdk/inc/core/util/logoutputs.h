// The outputs of the loggers: the bits of a logger's output mask and the record of the network
// output's destination. The log manager owns the outputs; the debugger output and the second
// text output need no record, the log file is the manager's handle.
#pragma once

#include "core/util/globalallocation.h"
#include "platform/socket.h"

namespace core {
namespace log {

// Bits of a logger's output mask (m_outputs).
const unsigned int LOG_OUTPUT_DEBUGGER = 0x1u;
const unsigned int LOG_OUTPUT_CONSOLE = 0x2u;
const unsigned int LOG_OUTPUT_FILE = 0x4u;
const unsigned int LOG_OUTPUT_NETWORK = 0x10u;

// The destination of the network output: a socket and an IPv4 socket address.
struct network_output {
    CORE_GLOBAL_ALLOCATION()
    SOCKET m_socket;  // INVALID_SOCKET (all bits set): none
    SOCKADDR m_address;
};

namespace detail {

// Installs a network output record on the process-wide manager (nothing in the library opens
// one); the manager closes it when it is destroyed. Returns false without a manager or memory.
bool installNetworkOutput(SOCKET socket, const SOCKADDR& address);

}  // namespace detail

}  // namespace log
}  // namespace core
