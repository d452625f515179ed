// The threaded UDP port over real sockets on 127.0.0.1 and the adapter address list.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "network/network_utils.h"
#include "network/threaded_udp_interface.h"
#include "utils/ipv4.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

struct Inbox {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> datagrams;
    std::string threadName;
    std::string sender;
    static bool take(void* user, const uint8_t* data, int32_t size, const char* senderAddress, int32_t senderPort) {
        auto* inbox = static_cast<Inbox*>(user);
        std::lock_guard lock(inbox->mutex);
        inbox->sender = std::string(senderAddress) + ":" + std::to_string(senderPort);
        inbox->datagrams.emplace_back(data, data + size);
        inbox->threadName = get_thread_name();
        return true;
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return datagrams.size();
    }
};

bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ThreadedUdp, DatagramsReachTheCallbackOnTheReceiveThread) {
    Inbox inbox;
    UdpPort* rx = nullptr;
    UdpPortOptions options;
    options.receiveTimeoutMs = 10;
    ASSERT_TRUE(udp_open_port(&rx, 0, &Inbox::take, &inbox, parse_ipv4("127.0.0.1"), options));
    int32_t port = 0;
    std::string address;
    ASSERT_TRUE(udp_get_socket_info(rx, &port, &address));
    EXPECT_GT(port, 0);  // port 0: the system chose one
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_TRUE(udp_is_running(rx));

    // A second open on the same handle is refused and keeps the port.
    UdpPort* kept = rx;
    EXPECT_FALSE(udp_open_port(&rx, 0, &Inbox::take, &inbox, std::nullopt, options));
    EXPECT_EQ(rx, kept);

    UdpPort* tx = nullptr;
    ASSERT_TRUE(udp_open_port(&tx, 0, nullptr, nullptr, parse_ipv4("127.0.0.1"), options));
    const uint8_t hello[] = {'h', 'i'};
    EXPECT_FALSE(udp_send(tx, "127.0.0.1", 0, hello, 2));
    EXPECT_FALSE(udp_send(tx, "127.0.0.1", 65536, hello, 2));
    EXPECT_FALSE(udp_send(tx, "127.0.0.1", port, hello, 0));
    EXPECT_TRUE(udp_send(tx, "127.0.0.1", port, hello, 2));
    std::vector<uint8_t> big(12000, 1);  // beyond the 10000-byte buffer: not delivered at all
    EXPECT_TRUE(udp_send(tx, "127.0.0.1", port, big.data(), static_cast<int32_t>(big.size())));
    EXPECT_TRUE(udp_send(tx, "127.0.0.1", port, hello, 1));
    ASSERT_TRUE(wait_for([&] { return inbox.count() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing else may follow
    {
        std::lock_guard lock(inbox.mutex);
        ASSERT_EQ(inbox.datagrams.size(), 2u);
        EXPECT_EQ(inbox.datagrams[0], std::vector<uint8_t>({'h', 'i'}));
        EXPECT_EQ(inbox.datagrams[1], std::vector<uint8_t>({'h'}));
        EXPECT_EQ(inbox.threadName, "UDP Rx: 0");
        int32_t txPort = 0;
        ASSERT_TRUE(udp_get_socket_info(tx, &txPort, nullptr));
        EXPECT_EQ(inbox.sender, "127.0.0.1:" + std::to_string(txPort));  // the sender as the callback sees it
    }

    const auto before = std::chrono::steady_clock::now();
    udp_close_port(rx);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    udp_close_port(tx);
    udp_close_port(nullptr);
}

TEST(NetworkAdapters, AddressListRules) {
    using List = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(adapter_address_list(List{{"a", "192.168.1.10"}, {"b", "10.0.0.5"}, {"c", "9.1.1.1"}}),
              (std::vector<std::string>{"10.0.0.5", "192.168.1.10", "9.1.1.1"}));
    EXPECT_EQ(adapter_address_list(List{{"a", "10.0.0.5"}, {"b", "10.0.0.5"}}), (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_EQ(adapter_address_list(List{{"a", "10.0.0.5"}, {"a", "10.0.0.6"}}), (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_TRUE(adapter_address_list(List{{"lo", "127.0.0.1"}}).empty());
}

TEST(NetworkAdapters, MachineListIsSortedUniqueAndWithoutLoopback) {
    const std::vector<std::string> list = get_adapter_addresses();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    for (const std::string& a : list) {
        EXPECT_NE(a, "127.0.0.1");
        EXPECT_TRUE(is_ipv4_address(a.c_str())) << a;
    }
}

}  // namespace
}  // namespace Mirn
