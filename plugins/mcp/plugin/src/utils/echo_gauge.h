#pragma once
// How far the vehicle computer's program has read the commands sent to it, judged by the
// acknowledgement times its answers echo. A computer on another machine has its kernel receive
// and acknowledge commands while the program itself stands still, so only the echo says what it
// took: every command up to the newest echoed time has been read. The writer holds back while
// the oldest command not echoed yet is older than the link's own echo time (the quickest echo of
// the last second: the round trip plus the computer's own answer delay; a round trip that grew
// by more than the margin is therefore learnt a second later, with fewer commands meanwhile)
// plus a margin of 100 ms or two of
// the computer's answer intervals, whichever is more (at most 500 ms); it goes on, with the
// newest command, as soon as the echoes come within that again. A computer that stalls therefore
// finds at most that margin's worth of commands waiting when it goes on. A computer that reads
// more slowly than commands are sent shows it in its echoes only once a queue has built in its
// kernel: an echo older than the bound halves the number of commands out unechoed and lets no more
// out than that (once per queue: only for a command sent after the last halving), and each echo
// with half the margin to spare lets one more out for every command it shows read. Its read
// time per command (the time between answers that found commands waiting, over the commands
// they show read) bounds it further: a command goes out only if those out before it and one read
// more (it may arrive just after a read) take no longer than the bound. A computer that keeps up
// reads as fast as commands go out, so that is about its echo time and never holds it. One that
// reads slowly always has a command waiting, which would grow the quickest echo second after
// second: about every 400 ms it is let read all, and the next command, alone, shows the link's
// echo time again. So a slow reader reads commands no older than the bound.
// No hold outlasts the bound: while the writer holds back, a command is due once none went out for
// that long (keepAliveDue), so a computer that stops answering but reads on, or one whose answers
// were judged wrongly, still gets one at least every bound, and the writer sends it neutral and
// marked as a fault (the computer ends a silence on neutral). Its first answer after a silence of
// over the bound undoes what the holding learnt of it (the window, the drain), so it gets
// commands at the full rate again one round trip after it answers.
// Times are milliseconds on the writer's ack clock. Pure; one thread.

#include <array>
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
    // Commands let out unechoed at most (far more than a computer that keeps up has unread).
    static constexpr size_t kMaxWindow = 256;

    // A command stamped `ackTime` went out.
    void sent(uint64_t ackTime);
    // An answer echoing `ackTime` arrived at `nowMs`. A time never sent, or older than one
    // already echoed, says nothing new and is ignored (but the answer still counts for the
    // computer's answer interval).
    void echoed(uint64_t ackTime, uint64_t nowMs);
    // False before the first echo of this connection (the gauge knows nothing yet).
    bool knows() const { return lastEcho_.has_value(); }
    // Whether the writer may send at `nowMs` (only meaningful once knows()); it may start the
    // computer's drain of all it was sent (see above).
    bool maySend(uint64_t nowMs);
    // Whether a command is due although maySend() holds: none went out for the bound (only
    // meaningful once knows()).
    bool keepAliveDue(uint64_t nowMs) const;
    // The bound on the age of the oldest unechoed command (ms), once knows(), and its margin
    // over the link's echo time.
    uint64_t boundMs() const;
    uint64_t marginMs() const;
    // The computer's read time per command (ms; 0 before it showed one).
    uint64_t readTimeMs() const;
    // The ack time of the oldest command sent and not echoed yet.
    std::optional<uint64_t> oldestUnechoed() const {
        return unechoed_.empty() ? std::nullopt : std::optional<uint64_t>(unechoed_.front());
    }
    // Commands sent and not echoed yet, and how many may be.
    size_t unechoed() const { return unechoed_.size(); }
    size_t window() const { return window_; }

private:
    static constexpr uint64_t kEchoSpanMs = 1000;
    static constexpr size_t kMaxEchoes = 512;
    static constexpr size_t kIntervalSamples = 15;
    static constexpr size_t kMaxUnechoed = 4096;
    static constexpr uint64_t kProbeMs = 400;
    std::deque<uint64_t> unechoed_;  // ack times sent and not yet echoed, oldest first
    struct Echo {
        uint64_t arrivedMs = 0, echoTime = 0;
    };
    std::deque<Echo> echoes_;  // those of the last kEchoSpanMs, oldest first
    std::array<uint64_t, kIntervalSamples> intervals_{};
    size_t intervalCount_ = 0;
    std::optional<uint64_t> lastAnswerAt_;
    struct Read {
        uint64_t ms = 0, read = 0;
    };
    std::array<Read, kIntervalSamples> perRead_{};
    size_t perReadCount_ = 0;
    std::optional<uint64_t> lastReadAt_;
    uint64_t lastAloneMs_ = 0;  // the newest command sent with none out before it
    bool draining_ = false;
    std::optional<uint64_t> lastEcho_;
    size_t window_ = kMaxWindow;
    uint64_t newestSent_ = 0;
    uint64_t halvedAfter_ = 0;  // echoes of commands sent up to this one halve no more
};

}  // namespace Mirn::Mcp
