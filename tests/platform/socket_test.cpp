// Datagrams of the network log output to a receiver on the loopback interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/socket.h"

namespace {

// Sends datagrams through the platform's sendto to a plain host socket bound on loopback, then
// reads them back to check sizes and boundaries. The receiver is bound and its port read before
// the address for the sender is built, since the host picks the port. The failure returns of
// sendto and closesocket are checked last, once both datagrams have arrived.
TEST(SocketTest, SendsOneDatagramPerCallToTheUnitsAddress) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in bound = {};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    socklen_t length = sizeof bound;
    // Port 0 was bound, so this call fetches the port the host chose.
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    // A datagram that never came fails the receive below instead of holding the test.
    const timeval limit = {10, 0};
    ASSERT_EQ(::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);

    const SOCKET sender = static_cast<SOCKET>(::socket(AF_INET, SOCK_DGRAM, 0));
    SOCKADDR to = {};
    to.sa_family = AF_INET;
    // Port and address are copied as they stand, already in network byte order: bytes 0 to 1 hold
    // the port, 2 to 5 the address.
    std::memcpy(to.sa_data, &bound.sin_port, 2);
    std::memcpy(to.sa_data + 2, &bound.sin_addr, 4);
    EXPECT_EQ(sendto(sender, "first record", 12, 0, &to, sizeof to), 12);
    EXPECT_EQ(sendto(sender, "second", 6, 0, &to, sizeof to), 6);

    char buffer[64];
    EXPECT_EQ(::recv(receiver, buffer, sizeof buffer, 0), 12);
    EXPECT_EQ(std::string(buffer, 12), "first record");
    // Getting 6 here, not 18 at the first receive, shows that the two sends were not joined.
    EXPECT_EQ(::recv(receiver, buffer, sizeof buffer, 0), 6);

    EXPECT_EQ(sendto(sender, "x", 1, 0, &to, 8), SOCKET_ERROR);  // address too short
    EXPECT_EQ(closesocket(sender), 0);
    EXPECT_EQ(sendto(INVALID_SOCKET, "x", 1, 0, &to, sizeof to), SOCKET_ERROR);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSACleanup(), 0);
    ::close(receiver);
}

}  // namespace
