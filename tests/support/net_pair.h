#pragma once
// Two network namespaces joined by a veth pair, for tests that need real adapters (broadcasts,
// multicast, packet loss with nftables) without touching the machine's own network: the "host"
// side 10.77.<n>.1, the "camera" side 10.77.<n>.2, each with its loopback up, and a default route
// on the host side so that broadcasts leave through the veth. Needs root; ok() says whether it
// was built. Everything goes with the record.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Mirn::TestUtil {

inline bool net_run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The calling thread, and the threads and programs it starts from then on, in a network namespace
// of its own whose loopback is up: sockets bound to fixed addresses and ports there (a camera's
// GVCP port 3956 on 127.0.0.x) meet no other test suite's that runs on the machine at the same
// time. Call it before other threads start (threads made earlier stay where they were). False,
// with the reason, where the process may not take one (neither root nor in a user namespace of
// its own); it then stays in the machine's.
inline bool own_loopback_network(std::string& error) {
    if (::unshare(CLONE_NEWNET) != 0) {
        error = std::string("no network namespace: ") + std::strerror(errno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (!up) error = std::string("the namespace's loopback stays down: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return up;
}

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
    bool inHostRun(const std::string& command) const { return net_run("ip netns exec " + host_ + " " + command); }
    std::string cameraInterface() const { return "vc" + id_; }
    std::vector<std::string> inCamera(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", camera_});
        return argv;
    }
    std::vector<std::string> inHost(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", host_});
        return argv;
    }
    // The namespaces' files, for setns (/var/run/netns/<name>).
    std::string hostNamespaceFile() const { return "/var/run/netns/" + host_; }
    std::string cameraNamespaceFile() const { return "/var/run/netns/" + camera_; }
    // A further address of the camera side, 10.77.<n>.<last> (a second machine on its network);
    // empty when it cannot be added.
    std::string addCameraAddress(int last) const {
        const std::string ip = subnet_ + std::to_string(last);
        return inCameraRun("ip addr add " + ip + "/24 dev " + cameraInterface()) ? ip : std::string();
    }
    // Runs body on a thread inside the host (camera) namespace; the threads and processes it
    // starts stay there, and the sockets they open are of that side.
    void onHost(const std::function<void()>& body) const { inNamespace(hostNamespaceFile(), body); }
    void onCamera(const std::function<void()>& body) const { inNamespace(cameraNamespaceFile(), body); }

private:
    static void inNamespace(const std::string& file, const std::function<void()>& body) {
        std::thread thread([&] {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
            close(fd);
            body();
        });
        thread.join();
    }

    std::string id_, host_, camera_, subnet_;
    bool ok_ = false;
};


}  // namespace Mirn::TestUtil
