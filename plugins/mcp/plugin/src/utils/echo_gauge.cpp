#include "plugins/mcp/plugin/src/utils/echo_gauge.h"

#include <algorithm>

namespace Mirn::Mcp {

void EchoGauge::sent(uint64_t ackTime) {
    // A computer that never echoes must not grow this without end: what falls off the front is
    // long past the bound anyway.
    if (unechoed_.size() == kMaxUnechoed) unechoed_.pop_front();
    unechoed_.push_back(Unechoed{ackTime, unechoed_.size()});
    newestSent_ = ackTime;
}

void EchoGauge::echoed(uint64_t ackTime, uint64_t nowMs) {
    if (lastAnswerAt_) intervals_[intervalCount_++ % kIntervalSamples] = nowMs - std::min(nowMs, *lastAnswerAt_);
    lastAnswerAt_ = nowMs;
    // Only a time this connection sent and has not seen echoed moves the gauge (ack times only
    // grow, so everything up to it has been read).
    const auto echoedOne = std::find_if(unechoed_.begin(), unechoed_.end(),
                                        [ackTime](const Unechoed& u) { return u.ackTime == ackTime; });
    if (echoedOne == unechoed_.end()) return;
    const size_t ahead = echoedOne->ahead;
    const uint64_t firstRead = unechoed_.front().ackTime;
    uint64_t read = 0, widest = firstRead - std::min(firstRead, newestEcho_.value_or(firstRead));
    for (uint64_t before = firstRead; !unechoed_.empty() && unechoed_.front().ackTime <= ackTime; ++read) {
        widest = std::max(widest, unechoed_.front().ackTime - before);
        before = unechoed_.front().ackTime;
        unechoed_.pop_front();
    }
    // Read time from the answers that found the computer with commands waiting: the first one
    // read was out already when the answer before came, and those read went out back to back
    // after the one that answer showed read (a pause of the writer's own among them, a hold,
    // would count as the computer's). A pause longer than the bound is the bound's business, not
    // read time: a stall, or a round trip that grew.
    if (lastReadAt_ && newestEcho_ && firstRead < *lastReadAt_ && widest <= kBackToBackMs &&
        nowMs - std::min(nowMs, *lastReadAt_) <= boundMs())
        reads_[readCount_++ % kIntervalSamples] = Read{nowMs - *lastReadAt_, read};
    lastReadAt_ = nowMs;
    // The newest is always kept, also when the span brought no other.
    while (!echoes_.empty() && (echoes_.size() == kMaxEchoes || echoes_.front().arrivedMs + kEchoSpanMs < nowMs))
        echoes_.pop_front();
    newestEchoTime_ = nowMs - std::min(nowMs, ackTime);
    // What its echo held of waiting behind those out before it, at the computer's read time.
    echoes_.push_back(Echo{nowMs, newestEchoTime_, ahead * readTimeMs()});
    newestEcho_ = ackTime;
}

uint64_t EchoGauge::linkEchoMs() const {
    // A computer that reads more slowly than commands come always has some waiting, and their
    // echoes hold that wait: without it they say what the link takes. (Those still on their way
    // when it was sent are counted as waiting too: the echo time comes out short, never long, so
    // it cannot grow by the wait it lets in, second after second.)
    const bool slow = readTimeMs() > 0;
    std::optional<uint64_t> echoTime;
    for (const Echo& e : echoes_) {
        const uint64_t link = slow ? e.echoTime - std::min(e.echoTime, e.waitMs) : e.echoTime;
        echoTime = std::min(echoTime.value_or(link), link);
    }
    return echoTime.value_or(0);
}

uint64_t EchoGauge::marginMs() const {
    uint64_t margin = kMarginMs;
    if (const size_t n = std::min(intervalCount_, kIntervalSamples); n > 0) {
        uint64_t sorted[kIntervalSamples];
        std::copy(intervals_, intervals_ + kIntervalSamples, sorted);
        std::nth_element(sorted, sorted + n / 2, sorted + n);
        margin = std::max(margin, 2 * sorted[n / 2]);
    }
    return std::min(margin, kMaxMarginMs);
}

uint64_t EchoGauge::boundMs() const { return std::min(linkEchoMs() + marginMs(), kMaxBoundMs); }

bool EchoGauge::keepAliveDue(uint64_t nowMs) const {
    return !unechoed_.empty() && nowMs - std::min(nowMs, newestSent_) >= boundMs();
}

uint64_t EchoGauge::readTimeMs() const {
    // Without the slowest seventh of the samples: a round trip that grew, or a lost segment,
    // spreads one or two answers; a computer that reads slowly spreads them all.
    const size_t n = std::min(readCount_, kIntervalSamples);
    Read sorted[kIntervalSamples];
    std::copy(reads_, reads_ + n, sorted);
    std::sort(sorted, sorted + n, [](const Read& a, const Read& b) { return a.ms * b.read < b.ms * a.read; });
    uint64_t ms = 0, read = 0;
    for (size_t i = 0; i < n - n / 7; ++i) {
        ms += sorted[i].ms;
        read += sorted[i].read;
    }
    const uint64_t perCommand = read == 0 ? 0 : ms / read;
    return perCommand > kKeepsUpMs ? perCommand : 0;
}

bool EchoGauge::maySend(uint64_t nowMs) const {
    if (unechoed_.empty()) return true;
    const uint64_t bound = boundMs();
    if (nowMs - std::min(nowMs, unechoed_.front().ackTime) > bound) return false;
    // The new one is read after those out before it, and after one read time more if it arrives
    // just after a read: it would be older than the bound by then.
    return (unechoed_.size() + 2) * readTimeMs() <= bound;
}

}  // namespace Mirn::Mcp
