#include "plugins/mcp/plugin/src/utils/echo_gauge.h"

#include <algorithm>

namespace Mirn::Mcp {

void EchoGauge::sent(uint64_t ackTime) {
    // A computer that never echoes must not grow this without end: what falls off the front is
    // long past the bound anyway.
    if (unechoed_.size() == kMaxUnechoed) unechoed_.pop_front();
    if (unechoed_.empty()) {
        lastAloneMs_ = ackTime;
        draining_ = false;
    }
    unechoed_.push_back(ackTime);
    newestSent_ = ackTime;
}

void EchoGauge::echoed(uint64_t ackTime, uint64_t nowMs) {
    // The first answer after a silence of over the bound: what the holding learnt (a window cut
    // down, a drain under way) came of the silence, not of how the computer reads now. It reads
    // again, so the writer goes on at the full rate.
    if (lastAnswerAt_ && knows() && nowMs - std::min(nowMs, *lastAnswerAt_) > boundMs()) {
        window_ = kMaxWindow;
        draining_ = false;
        halvedAfter_ = newestSent_;
    }
    if (lastAnswerAt_) intervals_[intervalCount_++ % kIntervalSamples] = nowMs - std::min(nowMs, *lastAnswerAt_);
    lastAnswerAt_ = nowMs;
    // Only a time this connection sent and has not seen echoed moves the gauge (ack times only
    // grow, so everything up to it has been read).
    if (std::find(unechoed_.begin(), unechoed_.end(), ackTime) == unechoed_.end()) return;
    const uint64_t firstRead = unechoed_.front();
    size_t read = 0;
    for (; !unechoed_.empty() && unechoed_.front() <= ackTime; ++read) unechoed_.pop_front();
    const uint64_t echoTime = nowMs - std::min(nowMs, ackTime);
    // The time it takes the computer per command, from the answers that found it with commands
    // waiting (the first read here was sent before the answer before it came): a pause of the
    // writer's own is no read time. Nor is a pause of the computer's longer than the largest
    // margin: it stalled (the bound's business), and counted here it would hold a computer that
    // reads promptly again to one command out at a time for as long as it stays among the samples
    // (one every few answers, at 40 ms away).
    if (lastReadAt_ && firstRead < *lastReadAt_ && nowMs - std::min(nowMs, *lastReadAt_) <= kMaxMarginMs)
        perRead_[perReadCount_++ % kIntervalSamples] = Read{nowMs - std::min(nowMs, *lastReadAt_), read};
    lastReadAt_ = nowMs;
    // The newest is always kept, also when the last second brought no other.
    while (!echoes_.empty() && (echoes_.size() == kMaxEchoes || echoes_.front().arrivedMs + kEchoSpanMs < nowMs))
        echoes_.pop_front();
    echoes_.push_back(Echo{nowMs, echoTime});
    lastEcho_ = ackTime;
    // Well within the bound (half the margin to spare) lets more out; late lets fewer; between
    // the two the number stays, so that a slow reader settles there rather than swinging.
    const uint64_t bound = boundMs();
    if (echoTime + marginMs() / 2 <= bound) {
        window_ = std::min(kMaxWindow, window_ + read);
    } else if (echoTime > bound && ackTime > halvedAfter_) {
        // Half of what is out now (those already read included): the queue it had built.
        window_ = std::max<size_t>(1, (unechoed_.size() + read) / 2);
        halvedAfter_ = newestSent_;
    }
}

uint64_t EchoGauge::marginMs() const {
    uint64_t margin = kMarginMs;
    if (const size_t n = std::min(intervalCount_, kIntervalSamples); n > 0) {
        std::array<uint64_t, kIntervalSamples> sorted = intervals_;
        std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
        margin = std::max(margin, 2 * sorted[n / 2]);
    }
    return std::min(margin, kMaxMarginMs);
}

uint64_t EchoGauge::boundMs() const {
    uint64_t echoTime = echoes_.empty() ? 0 : echoes_.front().echoTime;
    for (const Echo& e : echoes_) echoTime = std::min(echoTime, e.echoTime);
    return echoTime + marginMs();
}

bool EchoGauge::keepAliveDue(uint64_t nowMs) const {
    return !unechoed_.empty() && nowMs - std::min(nowMs, newestSent_) >= boundMs();
}

uint64_t EchoGauge::readTimeMs() const {
    uint64_t ms = 0, read = 0;
    for (size_t i = 0; i < std::min(perReadCount_, kIntervalSamples); ++i) {
        ms += perRead_[i].ms;
        read += perRead_[i].read;
    }
    return read == 0 ? 0 : ms / read;
}

bool EchoGauge::maySend(uint64_t nowMs) {
    if (unechoed_.empty()) return true;
    if (draining_ || unechoed_.size() >= window_) return false;
    const uint64_t bound = boundMs();
    // The new one is read after those out before it, and after one read interval more if it
    // arrives just after a read: it would be older than the bound by then, so it waits. A
    // computer that keeps up reads them as fast as they are sent, which keeps this within its
    // echo time.
    if ((unechoed_.size() + 2) * readTimeMs() > bound) {
        // A computer that reads this slowly always has commands waiting, so every echo includes
        // a wait in its queue, and the quickest echo of the last second would grow by that,
        // second after second. Now and then it is let read all, and the next command alone shows
        // the link's own echo time again.
        if (nowMs - std::min(nowMs, lastAloneMs_) >= kProbeMs) draining_ = true;
        return false;
    }
    return nowMs - std::min(nowMs, unechoed_.front()) <= bound;
}

}  // namespace Mirn::Mcp
