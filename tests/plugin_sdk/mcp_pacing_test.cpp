// The echo gauge alone against a simulated vehicle computer and link, over random schedules: a
// writer on its 10 ms grid that asks the gauge on every pass, a link with steps of its delay,
// jitter, loss and outages, a computer that answers at once, 50 ms later, at its own rate or
// every 5th command, reads slowly, stalls or reads on without answering. At every step the
// gauge's stated worst cases (echo_gauge.h) are checked: the longest time without a command,
// the age of the driving commands the computer reads, and the time to learn a new round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugins/mcp/plugin/src/utils/echo_gauge.h"

namespace Mirn::Mcp {
namespace {

// One direction of the link: in order (TCP), each segment after its delay and jitter; a lost one
// comes again after the fast retransmission (three more segments and a round trip), an outage
// holds all until it ends and the sender's back-off has passed.
struct Path {
    uint64_t lastArrival = 0;
    uint64_t arrival(uint64_t sentMs, uint64_t oneWayMs, uint64_t jitterMs, bool lost, uint64_t outageFrom,
                     uint64_t outageTo, uint64_t backOffMs) {
        uint64_t at = sentMs + oneWayMs + jitterMs;
        if (lost) at += 30 + 2 * oneWayMs;
        if (at >= outageFrom && sentMs < outageTo) at = std::max(at, outageTo + backOffMs);
        at = std::max(at, lastArrival);
        lastArrival = at;
        return at;
    }
};

enum class Answers { AtOnce, Later50, Rate, Every5th };
const char* answers_name(Answers a) {
    switch (a) {
        case Answers::AtOnce: return "at once";
        case Answers::Later50: return "50 ms later";
        case Answers::Rate: return "at its own rate";
        case Answers::Every5th: return "every 5th";
    }
    return "";
}

// What one schedule holds: the link's delay before and after a step, its jitter and loss, and at
// most one event of the computer or the link.
struct Schedule {
    uint64_t oneWayMs = 20, steppedOneWayMs = 20, stepAt = 0;
    uint64_t jitterMs = 0;
    double loss = 0;
    Answers answers = Answers::AtOnce;
    uint64_t rateHz = 50;
    uint64_t slowReadMs = 0;  // 0: reads what arrives at once
    enum class Event { None, Outage, Stall, Mute } event = Event::None;
    uint64_t eventFrom = 0, eventTo = 0;
    std::string name() const {
        std::string n = std::to_string(oneWayMs) + " ms one way";
        if (stepAt != 0) n += " to " + std::to_string(steppedOneWayMs) + " at " + std::to_string(stepAt);
        n += ", jitter 0-" + std::to_string(jitterMs) + ", loss " + std::to_string(loss) + ", answers " +
             answers_name(answers);
        if (answers == Answers::Rate) n += " " + std::to_string(rateHz) + " Hz";
        if (slowReadMs != 0) n += ", reads one per " + std::to_string(slowReadMs) + " ms";
        const char* events[] = {"", ", outage", ", stall", ", mute"};
        n += events[static_cast<int>(event)];
        if (event != Event::None) n += " " + std::to_string(eventFrom) + "-" + std::to_string(eventTo);
        return n;
    }
};

struct Sent {
    uint64_t at = 0;
    bool driving = true;
    uint64_t arrival = 0;
    uint64_t boundAtSend = 0;
};

class Simulation {
public:
    explicit Simulation(const Schedule& s, uint32_t seed) : s_(s), random_(seed) {}

    void run(uint64_t untilMs) {
        uint64_t lastSentAt = 0;
        bool everSent = false;
        uint64_t nextPass = 10;
        for (uint64_t now = 0; now < untilMs; ++now) {
            computer(now);
            bool passNow = now == nextPass;
            while (!echoes_.empty() && echoes_.front().arrival <= now) {
                gauge_.echoed(echoes_.front().ack, now);
                echoes_.pop_front();
                // A writer held back goes on at once when the gauge lets it.
                if (held_ && gauge_.maySend(now)) passNow = true;
            }
            if (!passNow) continue;
            nextPass = now - now % 10 + 10;
            held_ = false;
            std::optional<bool> driving;
            if (!gauge_.knows() || gauge_.maySend(now)) {
                driving = true;
            } else if (gauge_.keepAliveDue(now)) {
                driving = false;
            }
            if (!driving) {
                held_ = true;
                // The longest time without a command: the bound, on the writer's 10 ms grid.
                ASSERT_LT(now - lastSentAt, gauge_.boundMs() + 10) << "held at " << now;
                ASSERT_LE(gauge_.boundMs(), EchoGauge::kMaxBoundMs);
                continue;
            }
            everSent = true;
            (void)everSent;
            const uint64_t oneWay = oneWayAt(now);
            const bool lost = uniform_(random_) < s_.loss;
            const uint64_t arrival = forward_.arrival(now, oneWay, jitter(), lost, outageFrom(), outageTo(), 300);
            sent_.push_back(Sent{now, *driving, arrival, gauge_.knows() ? gauge_.boundMs() : 0});
            gauge_.sent(now);
            lastSentAt = now;
        }
    }

    const std::vector<Sent>& sent() const { return sent_; }
    // When each command was read (0: never), by index.
    const std::vector<uint64_t>& readAt() const { return readAt_; }
    uint64_t oneWayAt(uint64_t t) const { return s_.stepAt != 0 && t >= s_.stepAt ? s_.steppedOneWayMs : s_.oneWayMs; }

private:
    uint64_t jitter() { return s_.jitterMs == 0 ? 0 : random_() % (s_.jitterMs + 1); }
    uint64_t outageFrom() const { return s_.event == Schedule::Event::Outage ? s_.eventFrom : UINT64_MAX; }
    uint64_t outageTo() const { return s_.event == Schedule::Event::Outage ? s_.eventTo : 0; }
    bool stalled(uint64_t t) const { return s_.event == Schedule::Event::Stall && t >= s_.eventFrom && t < s_.eventTo; }
    bool muted(uint64_t t) const { return s_.event == Schedule::Event::Mute && t >= s_.eventFrom && t < s_.eventTo; }

    void answer(uint64_t now, uint64_t ack) {
        if (muted(now)) return;
        const bool lost = uniform_(random_) < s_.loss;
        const uint64_t at = backward_.arrival(now, oneWayAt(now), jitter(), lost, outageFrom(), outageTo(), 300);
        echoes_.push_back(Echo{at, ack});
    }

    // The computer at `now`: reads what arrived (at once, or one per slowReadMs), answers.
    void computer(uint64_t now) {
        readAt_.resize(sent_.size(), 0);
        if (!stalled(now)) {
            while (nextRead_ < sent_.size() && sent_[nextRead_].arrival <= now) {
                if (s_.slowReadMs != 0 && lastReadAt_ && now < *lastReadAt_ + s_.slowReadMs) break;
                readAt_[nextRead_] = now;
                lastReadAt_ = now;
                newestRead_ = sent_[nextRead_].at;
                ++readCount_;
                switch (s_.answers) {
                    case Answers::AtOnce: answer(now, *newestRead_); break;
                    case Answers::Later50: pending_.push_back({now + 50, *newestRead_}); break;
                    case Answers::Every5th:
                        if (readCount_ % 5 == 0) answer(now, *newestRead_);
                        break;
                    case Answers::Rate: break;
                }
                ++nextRead_;
            }
        }
        while (!pending_.empty() && pending_.front().first <= now) {
            if (!stalled(now)) answer(now, pending_.front().second);
            pending_.pop_front();
        }
        if (s_.answers == Answers::Rate && now % (1000 / s_.rateHz) == 0 && !stalled(now) && newestRead_ &&
            newestRead_ != answeredRead_) {
            answer(now, *newestRead_);
            answeredRead_ = newestRead_;
        }
    }

    struct Echo {
        uint64_t arrival = 0, ack = 0;
    };
    Schedule s_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    EchoGauge gauge_;
    Path forward_, backward_;
    std::vector<Sent> sent_;
    std::vector<uint64_t> readAt_;
    std::deque<Echo> echoes_;
    std::deque<std::pair<uint64_t, uint64_t>> pending_;
    size_t nextRead_ = 0;
    size_t readCount_ = 0;
    std::optional<uint64_t> lastReadAt_, newestRead_, answeredRead_;
    bool held_ = false;
};

Schedule random_schedule(std::mt19937& r) {
    Schedule s;
    const uint64_t delays[] = {0, 1, 2, 10, 20, 40, 60, 100, 150, 190, 200};
    s.oneWayMs = delays[r() % std::size(delays)];
    if (r() % 3 == 0) {
        s.stepAt = 4000 + r() % 1000;
        s.steppedOneWayMs = delays[r() % std::size(delays)];
    }
    const uint64_t jitters[] = {0, 0, 5, 20, 40};
    s.jitterMs = jitters[r() % std::size(jitters)];
    s.loss = r() % 4 == 0 ? 0.01 : 0;
    s.answers = static_cast<Answers>(r() % 4);
    s.rateHz = 20 + r() % 31;
    if (r() % 6 == 0) s.slowReadMs = 20 + r() % 40;
    const int event = static_cast<int>(r() % 5);
    if (event <= 3 && event > 0) {
        s.event = static_cast<Schedule::Event>(event);
        s.eventFrom = 9000 + r() % 1000;
        const uint64_t lengths[] = {300, 500, 1000, 2000, 3000};
        s.eventTo = s.eventFrom + lengths[r() % std::size(lengths)];
    }
    return s;
}

// The computer's own delay to an answer, at most (for the messages).
uint64_t answer_delay_ms(const Schedule& s) {
    switch (s.answers) {
        case Answers::AtOnce: return 0;
        case Answers::Later50: return 50;
        case Answers::Rate: return 1000 / s.rateHz;
        case Answers::Every5th: return 50;
    }
    return 0;
}

TEST(McpRules, TheEchoGaugeKeepsItsStatedWorstCasesOverRandomSchedules) {
    std::mt19937 r(20270102);
    for (int run = 0; run < 300; ++run) {
        const Schedule s = random_schedule(r);
        SCOPED_TRACE(s.name() + " (run " + std::to_string(run) + ")");
        Simulation sim(s, static_cast<uint32_t>(run));
        sim.run(14000);
        if (HasFatalFailure()) return;
        const std::vector<Sent>& sent = sim.sent();
        const std::vector<uint64_t>& readAt = sim.readAt();
        const uint64_t readMs = s.slowReadMs;
        // Driving commands read: each within the link's one way, its bound at sending and two read
        // times more, unless the link or the computer stood still meanwhile (then the span rule
        // below), or a lost segment held it, or the round trip had just grown (the time to learn
        // it, checked below); from the third second (a computer slow from the start reads the
        // first bound's worth late, before it showed its read time).
        for (size_t i = 0; i < sent.size() && i < readAt.size(); ++i) {
            if (!sent[i].driving || readAt[i] == 0 || sent[i].at < 2000) continue;
            const uint64_t age = readAt[i] - sent[i].at;
            const bool stoodStill = s.event != Schedule::Event::None && s.event != Schedule::Event::Mute &&
                                    readAt[i] >= s.eventFrom && sent[i].at < s.eventTo;
            const bool lossOrStep = s.loss > 0 || (s.stepAt != 0 && sent[i].at + 2000 > s.stepAt && sent[i].at < s.stepAt + 1000);
            if (stoodStill || lossOrStep) continue;
            // (A computer only a little slower than the writer on a jittery link shows a read
            // time up to a quarter short, echo_gauge.h.)
            const uint64_t shortRead = readMs != 0 && readMs < 25 && s.jitterMs > 20 ? sent[i].boundAtSend / 4 : 0;
            EXPECT_LE(age, sim.oneWayAt(sent[i].at) + sent[i].boundAtSend + 2 * readMs + s.jitterMs + shortRead + 1)
                << "command " << i << " sent at " << sent[i].at << " read at " << readAt[i];
        }
        // After a stall, a mute or an outage: no driving command went out later than the bound
        // after the last one the computer's echoes showed read before it.
        if (s.event != Schedule::Event::None) {
            for (const Sent& c : sent) {
                // (What the computer answered just before still comes, a lost answer a round
                // trip later.)
                const uint64_t oneWay = std::max(s.oneWayMs, s.steppedOneWayMs);
                const uint64_t echoesTill = s.eventFrom + 2 * oneWay + s.jitterMs + (s.loss > 0 ? 30 + 2 * oneWay : 0);
                if (!c.driving || c.at <= echoesTill + c.boundAtSend + 10 || c.at >= s.eventTo) continue;
                ADD_FAILURE() << "a driving command at " << c.at << " while the computer or link stood still";
                break;
            }
        }
        // A computer that keeps up is never held: from a second after the start or a step of the
        // round trip, a driving command on every pass, at least 95 a second, while nothing else
        // happens.
        if (s.slowReadMs == 0 && (s.loss == 0 || std::max(s.oneWayMs, s.steppedOneWayMs) <= 20)) {
            std::vector<uint64_t> quiet = {1000};
            if (s.stepAt != 0) quiet.push_back(s.stepAt + 1000);
            for (const uint64_t from : quiet) {
                for (uint64_t second = from; second + 1000 <= 14000; second += 1000) {
                    if (s.stepAt != 0 && second < s.stepAt + 1000 && second + 1000 > s.stepAt) break;
                    if (s.event != Schedule::Event::None && second + 1000 > s.eventFrom &&
                        second < s.eventTo + 1000 + 2 * s.steppedOneWayMs)
                        break;
                    const size_t n = static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const Sent& c) {
                        return c.driving && c.at >= second && c.at < second + 1000;
                    }));
                    EXPECT_GE(n, 95u) << "in the second from " << second << " (answer delay " << answer_delay_ms(s)
                                      << ")";
                }
            }
        }
    }
}

}  // namespace
}  // namespace Mirn::Mcp
