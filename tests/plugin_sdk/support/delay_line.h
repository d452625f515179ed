#pragma once
// A network link of the test's own between this network namespace and that of a child process,
// for a peer that must be on "another machine" (its sockets out of reach of this side's kernel
// diagnostics, its kernel receiving and acknowledging on its own): two TUN devices, one here and
// one moved into the child's namespace, joined by a relay thread that holds every packet for a
// one-way delay and drops a share of them (the kernel here has no netem). Near side 10.213.<n>.1,
// far side 10.213.<n>.2 (point to point). Needs root; create() says why it cannot be made.
// The relay thread runs at real-time priority where the system allows it: a network's delay is
// not stretched by the load of the machines it joins, and an ordinary thread on a busy machine
// forwards tens of milliseconds late now and then (lateness() says how late it was).
// Threads: the relay thread; the settings may change from any thread while it runs.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Mirn::Test {

class DelayLine {
public:
    // Empty, with the reason in `whyNot`, when the devices cannot be made.
    static std::unique_ptr<DelayLine> create(std::string& whyNot);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    const std::string& nearAddress() const { return near_; }
    const std::string& farAddress() const { return far_; }
    // Moves the far device into the network namespace of process `pid` and brings it (and that
    // namespace's loopback) up there.
    bool attach(pid_t pid, std::string& error);
    // Each direction: this delay (µs) and this share of packets lost (0..1, drawn per packet).
    void setDelayUs(int64_t us) { delayUs_.store(us); }
    void setLoss(double share) { lossPerMillion_.store(static_cast<uint32_t>(share * 1e6)); }
    // Each direction: a further delay of 0 to this (µs), drawn per packet; packets stay in order
    // (one held longer holds those behind it, as a queue on the way would).
    void setJitterUs(int64_t us) { jitterUs_.store(us); }
    uint64_t carried() const { return carried_.load(); }
    // How late the relay forwarded packets past their due time (ms), since the last reset: this
    // machine's late wake-ups of the relay thread, which a real network does not add.
    struct Lateness {
        double meanMs = 0, worstMs = 0;
        uint64_t packets = 0;
    };
    Lateness lateness() const;
    void resetLateness();
    // Whether the relay thread got real-time priority (known once it runs).
    bool realTime() const { return realTime_.load(); }
    uint64_t dropped() const { return dropped_.load(); }

private:
    DelayLine() = default;
    void relay();

    int fds_[2] = {-1, -1};  // near, far
    std::string names_[2];
    std::string near_, far_;
    std::atomic<int64_t> delayUs_{0}, jitterUs_{0};
    std::atomic<uint32_t> lossPerMillion_{0};
    std::atomic<uint64_t> carried_{0}, dropped_{0};
    std::atomic<uint64_t> lateSumUs_{0}, lateWorstUs_{0}, latePackets_{0};
    std::atomic<bool> running_{true};
    std::atomic<bool> realTime_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace Mirn::Test
