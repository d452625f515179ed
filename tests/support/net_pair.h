#pragma once
// Two network namespaces joined by a veth pair, for tests that need real adapters (broadcasts,
// multicast, packet loss with nftables) without touching the machine's own network: the "host"
// side 10.77.<n>.1, the "camera" side 10.77.<n>.2, each with its loopback up, and a default route
// on the host side so that broadcasts leave through the veth. Needs root; ok() says whether it
// was built. Everything goes with the record.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Mirn::TestUtil {

inline bool net_run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Two namespaces joined by a veth pair: host side 10.77.<n>.1, camera side 10.77.<n>.2.
class NetPair {
public:
    explicit NetPair(int n) {
        id_ = std::to_string(getpid()) + "_" + std::to_string(n);
        const std::string& id = id_;
        host_ = "mgh" + id;
        camera_ = "mgc" + id;
        subnet_ = "10.77." + std::to_string((getpid() + n * 37) % 250 + 1) + ".";
        ok_ = getuid() == 0 && net_run("ip netns add " + host_) && net_run("ip netns add " + camera_) &&
              net_run("ip link add vh" + id + " netns " + host_ + " type veth peer name vc" + id + " netns " + camera_) &&
              net_run("ip -n " + host_ + " addr add " + hostIp() + "/24 dev vh" + id) &&
              net_run("ip -n " + camera_ + " addr add " + cameraIp() + "/24 dev vc" + id) &&
              net_run("ip -n " + host_ + " link set vh" + id + " up") && net_run("ip -n " + camera_ + " link set vc" + id + " up") &&
              net_run("ip -n " + host_ + " link set lo up") && net_run("ip -n " + camera_ + " link set lo up") &&
              net_run("ip -n " + host_ + " route add default dev vh" + id);
    }
    ~NetPair() {
        net_run("ip netns del " + host_);
        net_run("ip netns del " + camera_);
    }
    bool ok() const { return ok_; }
    std::string hostIp() const { return subnet_ + "1"; }
    std::string cameraIp() const { return subnet_ + "2"; }
    bool inCameraRun(const std::string& command) const { return net_run("ip netns exec " + camera_ + " " + command); }
    std::string cameraInterface() const { return "vc" + id_; }
    std::vector<std::string> inCamera(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", camera_});
        return argv;
    }
    std::vector<std::string> inHost(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", host_});
        return argv;
    }
    // Runs body on a thread inside the host namespace (threads it starts stay there).
    void onHost(const std::function<void()>& body) const {
        std::thread thread([&] {
            const int fd = open(("/var/run/netns/" + host_).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
            close(fd);
            body();
        });
        thread.join();
    }

private:
    std::string id_, host_, camera_, subnet_;
    bool ok_ = false;
};


}  // namespace Mirn::TestUtil
