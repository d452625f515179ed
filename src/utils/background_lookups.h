#pragma once
// Answers to a slow lookup by text, each looked up on a thread of its own while the owner goes
// on. The case it is made for is the system resolver: a host name takes as long as the name
// service does, seconds a try when no DNS server answers, and nothing can cut it short.
//
// The trap: a lookup thread is never waited for. It owns a share of its own slot and ends by
// itself, also when the table that started it is gone; `onAnswer` (if any) must therefore hold
// only what stays valid without the table. At most one lookup runs per text, and at most
// `maxRunning` at once; of more than `maxKept` texts the one asked for longest ago is forgotten.
//
// One owner thread (or the owner's lock); the lookup threads touch only their slots.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "utils/thread.h"

namespace Mirn {

template <class Answer>
class BackgroundLookups {
public:
    using Clock = std::chrono::steady_clock;
    using Lookup = std::function<Answer(const std::string& text)>;
    struct Limits {
        Clock::duration answerAge;  // an older answer is looked up again while it still serves
        size_t maxRunning = 4;
        size_t maxKept = 16;
    };

    // `threadName` names every lookup thread; `onAnswer` runs on one after its answer is stored.
    BackgroundLookups(Lookup lookup, Limits limits, const char* threadName, std::function<void()> onAnswer = {})
        : lookup_(std::move(lookup)), limits_(limits), threadName_(threadName), onAnswer_(std::move(onAnswer)) {}
    BackgroundLookups(const BackgroundLookups&) = delete;
    BackgroundLookups& operator=(const BackgroundLookups&) = delete;

    // The latest answer for `text` (a fresh lookup started when it is older than the answer
    // age); nothing while the text's first lookup runs. Never waits for a lookup.
    std::optional<Answer> find(const std::string& text) {
        const Clock::time_point now = Clock::now();
        auto [at, added] = slots_.try_emplace(text);
        if (added) at->second = std::make_shared<Slot>();
        const std::shared_ptr<Slot> slot = at->second;
        slot->lastAsked = now;
        // The texts asked for longest ago go first (their lookups, if any, run on by themselves).
        while (slots_.size() > limits_.maxKept) {
            slots_.erase(std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
                return a.second->lastAsked < b.second->lastAsked;
            }));
        }
        std::lock_guard lock(slot->mutex);
        const bool stale = !slot->answer || now - slot->answeredAt > limits_.answerAge;
        if (stale && !slot->running) start(slot, text);
        return slot->answer;
    }

    // How many texts are remembered (at most maxKept).
    size_t kept() const { return slots_.size(); }

private:
    struct Slot {
        std::mutex mutex;  // BackgroundLookups::Slot::mutex guards answer and answeredAt
        std::optional<Answer> answer;
        Clock::time_point answeredAt;
        std::atomic<bool> running{false};  // a lookup thread works on this slot
        Clock::time_point lastAsked;       // owner only: which texts to forget first
    };

    // Under the slot's lock.
    void start(const std::shared_ptr<Slot>& slot, const std::string& text) {
        const size_t running = std::count_if(slots_.begin(), slots_.end(), [&](const auto& entry) {
            return entry.second != slot && entry.second->running.load();
        });
        if (running >= limits_.maxRunning) return;
        slot->running = true;
        try {
            std::thread([slot, text, lookup = lookup_, name = threadName_, onAnswer = onAnswer_] {
                set_thread_name("%s", name);
                Answer answer = lookup(text);
                {
                    std::lock_guard done(slot->mutex);
                    slot->answer = std::move(answer);
                    slot->answeredAt = Clock::now();
                    slot->running = false;  // under the lock: the owner sees the answer with it
                }
                if (onAnswer) onAnswer();
            }).detach();
        } catch (const std::system_error&) {
            slot->running = false;  // no thread now: the next call tries again
        }
    }

    Lookup lookup_;
    Limits limits_;
    const char* threadName_;
    std::function<void()> onAnswer_;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace Mirn
