/*
 * Joins two network namespaces through a pair of TUN devices and a thread that passes IP packets
 * between them late, or drops them. create() opens both devices, addresses the near one here and
 * starts relay(); attach() then moves the far one into a child's namespace and configures it
 * there. relay() reads packets from either side, stamps each kept one with a due time in its
 * direction's queue and writes it to the other side when due. Settings and counters cross threads
 * as atomics, and the destructor stops the thread before it closes the descriptors.
 */
#include "plugin_sdk/support/delay_line.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace Mirn::Test {
namespace {

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// IFF_NO_PI makes a read or write carry the bare IP packet with no prefix. O_NONBLOCK is what ends
// relay()'s inner read loop once a device is drained.
int open_tun(const std::string& name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::atomic<int> lines{0};

}  // namespace

std::unique_ptr<DelayLine> DelayLine::create(std::string& whyNot) {
    if (::getuid() != 0) {
        whyNot = "not root: no TUN devices or network namespaces";
        return nullptr;
    }
    std::unique_ptr<DelayLine> line(new DelayLine);
    const int n = lines.fetch_add(1);
    const std::string id = std::to_string(::getpid()) + "x" + std::to_string(n);
    // The third number is 1 to 250: process 1000 gives 1 for its first line (1000 % 250 + 1) and
    // 42 for its second (1041 % 250 + 1).
    const std::string subnet = "10.213." + std::to_string((::getpid() + n * 41) % 250 + 1) + ".";
    line->near_ = subnet + "1";
    line->far_ = subnet + "2";
    for (int side = 0; side < 2; ++side) {
        line->names_[side] = std::string(side == 0 ? "mdn" : "mdf") + id;
        line->fds_[side] = open_tun(line->names_[side]);
        if (line->fds_[side] < 0) {
            whyNot = "no TUN device: " + std::string(std::strerror(errno));
            return nullptr;
        }
    }
    if (!run("ip addr add " + line->near_ + " peer " + line->far_ + " dev " + line->names_[0]) ||
        !run("ip link set " + line->names_[0] + " up")) {
        whyNot = "the near TUN device cannot be configured";
        return nullptr;
    }
    if (::pipe2(line->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        whyNot = "no pipe";
        return nullptr;
    }
    // Started last, since relay() reads fds_ and wake_ without a lock. An earlier return destroys
    // the line with no thread to join.
    line->thread_ = std::thread([l = line.get()] { l->relay(); });
    return line;
}

DelayLine::~DelayLine() {
    // The flag goes first, so that the woken thread sees it. The join comes before the closes, or
    // relay() could use a closed descriptor.
    running_.store(false);
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {fds_[0], fds_[1], wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);  // a TUN device that is not persistent goes with its descriptor
}

DelayLine::Lateness DelayLine::lateness() const {
    Lateness l;
    l.packets = latePackets_.load();
    l.meanMs = l.packets == 0 ? 0 : static_cast<double>(lateSumUs_.load()) / 1000.0 / static_cast<double>(l.packets);
    l.worstMs = static_cast<double>(lateWorstUs_.load()) / 1000.0;
    return l;
}

void DelayLine::resetLateness() {
    latePackets_.store(0);
    lateSumUs_.store(0);
    lateWorstUs_.store(0);
}

bool DelayLine::attach(pid_t pid, std::string& error) {
    // The child may not have made its namespace yet (it is started, then unshares): moved now,
    // the device would land in this one. Wait (bounded) until its namespace is another.
    struct stat own{}, its{};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    bool apart = false;
    // 2000 tries of 5 ms make the 10 s of the message below.
    for (int i = 0; i < 2000 && !apart; ++i) {
        apart = ::stat("/proc/thread-self/ns/net", &own) == 0 && ::stat(path.c_str(), &its) == 0 &&
                (own.st_ino != its.st_ino || own.st_dev != its.st_dev);
        if (!apart) ::usleep(5000);
    }
    if (!apart) {
        error = "process " + std::to_string(pid) + " has no network namespace of its own after 10 s";
        return false;
    }
    const std::string in = "nsenter -t " + std::to_string(pid) + " -n ";
    // The move comes first because a device loses its addresses and goes down when it changes
    // namespace; the rest runs inside the child's through nsenter.
    const bool ok = run("ip link set " + names_[1] + " netns " + std::to_string(pid)) &&
                    run(in + "ip link set lo up") && run(in + "ip addr add " + far_ + " peer " + near_ + " dev " + names_[1]) &&
                    run(in + "ip link set " + names_[1] + " up");
    if (!ok) error = "the far TUN device cannot be moved into process " + std::to_string(pid) + "'s network namespace";
    return ok;
}

void DelayLine::relay() {
    struct Packet {
        int64_t dueUs;
        std::vector<uint8_t> bytes;
    };
    std::deque<Packet> queues[2];  // queues[s]: read from side s, to be written to the other side
    // A fixed seed: the sequence of draws is the same in each run, shared by loss and jitter in
    // both directions.
    std::mt19937 random(12345);
    std::vector<uint8_t> buffer(65536);
    sched_param realtime{};
    realtime.sched_priority = 10;
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0);
    while (running_.load()) {
        // The fronts are enough, because due times never decrease within a queue.
        int64_t next = INT64_MAX;
        for (const auto& q : queues)
            if (!q.empty()) next = std::min(next, q.front().dueUs);
        const int64_t now = now_us();
        // Rounded up to whole milliseconds: 2500 µs left gives a wait of 3 ms. With nothing queued
        // it wakes after 100 ms at the latest.
        const int timeoutMs = next == INT64_MAX ? 100 : static_cast<int>(std::max<int64_t>(0, (next - now + 999) / 1000));
        pollfd fds[3] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Below a millisecond the wait is a short sleep, so that sub-millisecond delays hold.
        if (next != INT64_MAX && next - now < 1000) {
            ::poll(fds, 3, 0);
            if (!(fds[0].revents | fds[1].revents)) {
                const timespec pause{0, static_cast<long>(std::max<int64_t>(0, next - now) * 1000)};
                nanosleep(&pause, nullptr);
            }
        } else {
            ::poll(fds, 3, timeoutMs);
        }
        for (int side = 0; side < 2; ++side) {
            for (;;) {
                const ssize_t got = ::read(fds_[side], buffer.data(), buffer.size());
                if (got <= 0) break;
                // A share of 0.02 is stored as 20000, so draws 0 to 19999 out of a million drop
                // the packet.
                if (random() % 1000000 < lossPerMillion_.load()) {
                    dropped_.fetch_add(1);
                    continue;
                }
                const int64_t jitterUs = jitterUs_.load();
                // The + 1 includes the upper bound: a jitter of 500 draws 0 to 500 µs.
                int64_t dueUs = now_us() + delayUs_.load() +
                                (jitterUs > 0 ? static_cast<int64_t>(random() % static_cast<uint64_t>(jitterUs + 1)) : 0);
                // Never due before the packet ahead, even when the delay has just been lowered;
                // the front checks rely on this order.
                if (!queues[side].empty()) dueUs = std::max(dueUs, queues[side].back().dueUs);
                queues[side].push_back({dueUs, {buffer.begin(), buffer.begin() + got}});
            }
        }
        const int64_t at = now_us();
        for (int side = 0; side < 2; ++side) {
            while (!queues[side].empty() && queues[side].front().dueUs <= at) {
                const Packet& p = queues[side].front();
                if (::write(fds_[1 - side], p.bytes.data(), p.bytes.size()) > 0) carried_.fetch_add(1);
                // Taken after the write, so the time of the write counts as lateness too.
                const uint64_t lateUs = static_cast<uint64_t>(std::max<int64_t>(0, now_us() - p.dueUs));
                lateSumUs_.fetch_add(lateUs);
                latePackets_.fetch_add(1);
                // An atomic maximum: a failed exchange reloads `worst`, and the loop ends once the
                // stored value is at least lateUs.
                for (uint64_t worst = lateWorstUs_.load(); lateUs > worst && !lateWorstUs_.compare_exchange_weak(worst, lateUs);) {
                }
                queues[side].pop_front();
            }
        }
    }
}

}  // namespace Mirn::Test
