#pragma once
// The pacing rule of the vehicle computer link: how far the computer's program has read the
// commands sent to it, judged by the acknowledgement times its answers echo, and whether the next
// command may go out driving. A computer on another machine has its kernel receive and
// acknowledge commands while the program itself stands still, so only the echo says what it
// took: every command up to the newest echoed time has been read.
//
// The rule, on every pass of the writer (a pure function of the send times and the echoes):
//   R = the computer's read time per command while commands wait for it: over its newest 15
//       answers that found it with commands waiting (the first one read was out already when
//       the answer before came, and those read went out back to back), their intervals over the
//       commands they show read, without the slowest seventh (a round trip that grew, a lost
//       segment spreads one or two answers; a slow reader spreads them all) and without gaps
//       longer than B. 0 while it reads a command within 12 ms: it keeps up with the writer.
//   L = the link's echo time: the quickest echo of the last 500 ms (the round trip plus the
//       computer's own answer delay); the newest echo counts also when the span holds no other.
//       For a computer with a read time, each echo less what its command waited behind those
//       out before it (at R each): counted short, never long, so L cannot grow by the wait the
//       rule lets in, second after second.
//   M = the margin: 100 ms, or two of the computer's median answer intervals, at most 500 ms.
//   B = the bound: L + M, at most kMaxBoundMs.
//   A driving command may go out while none is unechoed, or while the oldest unechoed command is
//   at most B old and those out and the new one (and one read more, as it may arrive just after a
//   read) take the computer no longer than B to read at R. Otherwise the writer holds, and once
//   none went out for B it sends one anyway, neutral and marked as a fault (keepAliveDue).
//   While the newest echo took longer than the latency limit, what goes out goes neutral and
//   marked as a fault (echoesPastLimit): the computer would read it later than that.
//
// Worst cases (checked at every step over random schedules of delay steps, jitter, 1 % loss,
// outages, stalls, silences and answer patterns by the tests):
//   - The longest time without a command: B, on the writer's 10 ms grid (at most kMaxBoundMs).
//   - The oldest command read as valid: a computer that reads on reads each driving command
//     within the link's one way, B and two read times R of its writing (one more than the rule
//     allows, for the samples it leaves out; for a computer only a little slower than the writer,
//     20 to 25 ms a command, on a link with over 20 ms of jitter, R may come out a quarter short
//     and the commands up to a quarter of B later); one that stalls, or a link that stands still,
//     leaves at most the driving commands written within B after its last echo, then only
//     neutral ones marked as faults. A computer slower than the writer from its first answer on
//     reads the first bound's worth late, once, before it showed its read time. (What the
//     writer's own kernel holds after an outage is the link's to drop: it resets the connection.)
//   - The time to learn a new round trip: a shorter one at its first echo; a longer one once the
//     last echo of the old one left the 500 ms span, so within the old echo time, 500 ms and the
//     new echo time (under 1 s up to about 200 ms one way). Meanwhile the writer holds past B and
//     sends the neutral commands above.
//   - A computer that keeps up (reads what arrives; answers at once, later, at its own rate or
//     every 5th command) is never held while its echoes come within B: it shows no read time,
//     and the oldest command out is never older than its echo time and the jitter. On a link
//     that loses segments a retransmission holds every later one in its kernel for a round
//     trip and more; that is held rightly. (The writer holds also while its kernel's congestion
//     window is full; the link's congestion control opens that window to a longer round trip
//     within a round trip or two and shrinks it only on loss, peer_backlog.h.)
// Times are milliseconds on the writer's ack clock. Pure; one thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace Mirn::Mcp {

class EchoGauge {
public:
    // The margin over the link's echo time without a longer answer interval, and its cap.
    static constexpr uint64_t kMarginMs = 100;
    static constexpr uint64_t kMaxMarginMs = 500;
    // The span over which the quickest echo is the link's echo time.
    static constexpr uint64_t kEchoSpanMs = 500;
    // The bound's cap: a link slower than this is beyond any latency limit anyway.
    static constexpr uint64_t kMaxBoundMs = 1000;

    // `latencyLimitMs`: no driving command goes out while the newest echo took longer.
    explicit EchoGauge(uint64_t latencyLimitMs = 500) : latencyLimitMs_(latencyLimitMs) {}

    // A command stamped `ackTime` went out.
    void sent(uint64_t ackTime);
    // An answer echoing `ackTime` arrived at `nowMs`. A time never sent, or older than one
    // already echoed, says nothing new and is ignored (but the answer still counts for the
    // computer's answer interval).
    void echoed(uint64_t ackTime, uint64_t nowMs);
    // False before the first echo of this connection (the gauge knows nothing yet).
    bool knows() const { return newestEcho_.has_value(); }
    // Whether a driving command may go out at `nowMs` (only meaningful once knows()).
    bool maySend(uint64_t nowMs) const;
    // Whether a command is due although maySend() holds: none went out for the bound (only
    // meaningful once knows()).
    bool keepAliveDue(uint64_t nowMs) const;
    // Whether the newest echo took longer than the latency limit: what goes out now would be
    // read later than that, so it goes neutral and marked as a fault.
    bool echoesPastLimit() const { return newestEchoTime_ > latencyLimitMs_; }
    // The bound on the age of the oldest unechoed command (ms), once knows(), and its margin
    // over the link's echo time.
    uint64_t boundMs() const;
    uint64_t marginMs() const;
    // The computer's read time per command (ms; 0 while it keeps up).
    uint64_t readTimeMs() const;
    // The ack time of the oldest command sent and not echoed yet.
    std::optional<uint64_t> oldestUnechoed() const {
        return unechoed_.empty() ? std::nullopt : std::optional<uint64_t>(unechoed_.front().ackTime);
    }
    // Commands sent and not echoed yet.
    size_t unechoed() const { return unechoed_.size(); }

private:
    uint64_t linkEchoMs() const;
    static constexpr size_t kMaxEchoes = 512;
    static constexpr size_t kIntervalSamples = 15;
    static constexpr size_t kMaxUnechoed = 4096;
    // A computer that reads a command in this time at most keeps up with the writer's 10 ms.
    static constexpr uint64_t kKeepsUpMs = 12;
    // Commands sent at most this far apart went out back to back (two passes of the writer).
    static constexpr uint64_t kBackToBackMs = 20;
    uint64_t latencyLimitMs_;
    struct Unechoed {
        uint64_t ackTime = 0;
        size_t ahead = 0;  // commands out before it when it went out
    };
    std::deque<Unechoed> unechoed_;  // sent and not yet echoed, oldest first
    struct Echo {
        uint64_t arrivedMs = 0, echoTime = 0;
        uint64_t waitMs = 0;  // of its echo time, what its command waited behind those out before it
    };
    std::deque<Echo> echoes_;  // those of the last kEchoSpanMs, oldest first
    uint64_t intervals_[kIntervalSamples] = {};
    size_t intervalCount_ = 0;
    std::optional<uint64_t> lastAnswerAt_;
    struct Read {
        uint64_t ms = 0, read = 0;
    };
    Read reads_[kIntervalSamples] = {};  // the newest read-time samples
    size_t readCount_ = 0;
    std::optional<uint64_t> lastReadAt_;
    std::optional<uint64_t> newestEcho_;
    uint64_t newestEchoTime_ = 0;
    uint64_t newestSent_ = 0;
};

}  // namespace Mirn::Mcp
