// The network log output: with an output record installed, every chunk of a record goes out as
// one datagram of 8-bit text without a terminating zero; the manager closes the socket when the
// library unloads. Datagrams go to a socket of this test on the loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "support/logtestsupport.h"

namespace {

class LogNetworkTest : public logtest::LoggingTest {
protected:
    void SetUp() override {
        logtest::LoggingTest::SetUp();
        receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(receiver_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(receiver_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        static_assert(sizeof(SOCKADDR) == sizeof(sockaddr_in), "IPv4 socket address");
        memcpy(&destination_, &address, sizeof destination_);
    }
    void TearDown() override {
        logtest::LoggingTest::TearDown();
        if (receiver_ >= 0) close(receiver_);
    }

    // The datagrams waiting at the receiver.
    std::vector<std::string> received() {
        std::vector<std::string> datagrams;
        pollfd waiting{receiver_, POLLIN, 0};
        while (poll(&waiting, 1, datagrams.empty() ? 2000 : 0) == 1) {
            char buffer[2048];
            const ssize_t n = recv(receiver_, buffer, sizeof buffer, 0);
            if (n < 0) break;
            datagrams.emplace_back(buffer, static_cast<size_t>(n));
        }
        return datagrams;
    }

    int receiver_ = -1;
    SOCKADDR destination_{};
};

TEST_F(LogNetworkTest, EachChunkIsOneDatagramOfEightBitText) {
    core::log::logger& l = core::log::defaultLogger();
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    ASSERT_TRUE(core::log::detail::installNetworkOutput(static_cast<SOCKET>(sender), destination_));
    l.m_outputs = core::log::LOG_OUTPUT_NETWORK;

    const std::u16string message = logtest::pattern(254);
    CORE_LOG_INFO(l, CORE_WTEXT("%s"), testsupport::W(message.c_str()).c_str());
    const std::string narrow(message.begin(), message.end());
    EXPECT_EQ(received(), (std::vector<std::string>{narrow.substr(0, 247) + "LOGSPLIT",
                                                    narrow.substr(247) + "\r\n"}));
    EXPECT_TRUE(debugOutput().empty());
}

// A character beyond 16 bits where the first chunk would end goes whole into the second
// datagram, as its four UTF-8 bytes.
TEST_F(LogNetworkTest, ACharacterAtTheCutGoesWholeIntoOneDatagram) {
    core::log::logger& l = core::log::defaultLogger();
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    ASSERT_TRUE(core::log::detail::installNetworkOutput(static_cast<SOCKET>(sender), destination_));
    l.m_outputs = core::log::LOG_OUTPUT_NETWORK;

    std::u16string message = logtest::pattern(254);
    message[246] = 0xD83D;  // U+1F600 in characters 246 and 247
    message[247] = 0xDE00;
    CORE_LOG_INFO(l, CORE_WTEXT("%s"), testsupport::W(message.c_str()).c_str());
    const std::string narrow(message.begin(), message.end());
    EXPECT_EQ(received(),
              (std::vector<std::string>{narrow.substr(0, 246) + "LOGSPLIT",
                                        "\xF0\x9F\x98\x80" + narrow.substr(248) + "\r\n"}));
}

TEST_F(LogNetworkTest, WithoutARecordNothingIsSent) {
    core::log::logger& l = core::log::defaultLogger();
    l.m_outputs = core::log::LOG_OUTPUT_NETWORK | core::log::LOG_OUTPUT_DEBUGGER;
    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    EXPECT_EQ(debugOutput().size(), 1u);
    EXPECT_EQ(core::log::getLoggerManager()->m_network, nullptr);
}

TEST_F(LogNetworkTest, InvalidSocketSendsNothing) {
    core::log::logger& l = core::log::defaultLogger();
    ASSERT_TRUE(core::log::detail::installNetworkOutput(INVALID_SOCKET, destination_));
    l.m_outputs = core::log::LOG_OUTPUT_NETWORK;
    const unsigned long before = platform::allocationCount(platform::AllocKind::PrivateHeap);
    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    pollfd waiting{receiver_, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0);  // loopback datagrams arrive within sendto
    // No 8-bit copy for a record that cannot be sent (and no prefix string without fields).
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::PrivateHeap), before);
}

}  // namespace
