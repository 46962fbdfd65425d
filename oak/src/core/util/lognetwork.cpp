// The network log output: each chunk goes out as one datagram of 8-bit text to the destination
// of the manager's network output record. Nothing in the library opens such a record.
#include "core/util/log.h"

namespace core {
namespace log {

int logger_manager::writeToNetwork(logger&, const WCHAR* chunk, int length) {
    // Without a usable record nothing is sent, so nothing needs converting either.
    if (m_network == 0 || m_network->m_socket == INVALID_SOCKET || length <= 0) return 0;
    core::CStringA text(chunk, length);
    if (text.getLength() > 0) {
        sendto(m_network->m_socket, text.getString(), text.getLength(), 0, &m_network->m_address,
               static_cast<int>(sizeof(m_network->m_address)));
    }
    return 0;
}

void logger_manager::closeNetworkOutput(network_output* record) {
    if (record != 0) {
        closesocket(record->m_socket);
        delete record;
    }
    WSACleanup();
}

namespace detail {

bool installNetworkOutput(SOCKET socket, const SOCKADDR& address) {
    logger_manager* manager = getLoggerManager().get();
    if (manager == 0) return false;
    network_output* record = new (std::nothrow) network_output;
    if (record == 0) return false;
    record->m_socket = socket;
    record->m_address = address;
    if (manager->m_network != 0) logger_manager::closeNetworkOutput(manager->m_network);
    manager->m_network = record;
    return true;
}

}  // namespace detail

}  // namespace log
}  // namespace core
