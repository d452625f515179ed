#include "configurator/configurator_resolver.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "utils/thread.h"

namespace Mirn::configurator {

using Clock = std::chrono::steady_clock;

struct AddressResolver::Slot {
    std::mutex mutex;  // AddressResolver::Slot::mutex guards answer and answeredAt
    std::optional<ResolvedAddress> answer;
    Clock::time_point answeredAt;
    std::atomic<bool> running{false};  // a lookup thread works on this slot
    Clock::time_point lastAsked;  // owner only: which names to forget first
};

namespace {

ResolvedAddress lookup_now(const std::string& text) {
    ResolvedAddress answer;
    answer.result = resolve_socket_address(text, &answer.address, &answer.error);
    return answer;
}

}  // namespace

AddressResolver::AddressResolver() = default;
AddressResolver::~AddressResolver() = default;

std::optional<ResolvedAddress> AddressResolver::resolve(const std::string& text) {
    if (!needs_name_lookup(text)) return lookup_now(text);

    const Clock::time_point now = Clock::now();
    auto [at, added] = names_.try_emplace(text);
    if (added) at->second = std::make_shared<Slot>();
    const std::shared_ptr<Slot> slot = at->second;
    slot->lastAsked = now;
    // The texts asked for longest ago go first (their lookups, if any, run on by themselves).
    while (names_.size() > kMaxNamesKept) {
        names_.erase(std::min_element(names_.begin(), names_.end(), [](const auto& a, const auto& b) {
            return a.second->lastAsked < b.second->lastAsked;
        }));
    }
    std::lock_guard lock(slot->mutex);
    const bool stale = !slot->answer || now - slot->answeredAt > kNameAnswerAge;
    if (stale && !slot->running) {
        const size_t running = std::count_if(names_.begin(), names_.end(), [&](const auto& entry) {
            return entry.second != slot && entry.second->running.load();
        });
        if (running < kMaxNameLookups) {
            slot->running = true;
            try {
                std::thread([slot, text] {
                    set_thread_name("Config lookup");
                    ResolvedAddress answer = lookup_now(text);
                    std::lock_guard done(slot->mutex);
                    slot->answer = std::move(answer);
                    slot->answeredAt = Clock::now();
                    slot->running = false;  // under the lock: the owner sees the answer with it
                }).detach();
            } catch (const std::system_error&) {
                slot->running = false;  // no thread now: the next call tries again
            }
        }
    }
    return slot->answer;
}

}  // namespace Mirn::configurator
