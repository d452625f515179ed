#pragma once
// A bounded first-in first-out queue between threads that never waits: an offer to a full or
// closed queue fails and the item is dropped, a take from an empty one gives nothing. What the
// link hands the browser loop (pointer positions, event batches) and the replies the browser
// side hands the link's writer travel in these, so neither side can stall the other and memory
// stays bounded when one side lags. Any thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "utils/mutex.h"

namespace Mirn::Webview {

template <typename T>
class BoundedQueue {
public:
    // `onOffer` runs after each accepted offer, outside the queue's lock (the link's writer
    // wakes on it).
    explicit BoundedQueue(size_t capacity, std::function<void()> onOffer = {})
        : capacity_(capacity), onOffer_(std::move(onOffer)) {}

    bool tryOffer(T item) {
        {
            auto state = state_.lock();
            if (state->closed || state->items.size() >= capacity_) return false;
            state->items.push_back(std::move(item));
        }
        if (onOffer_) onOffer_();
        return true;
    }
    std::optional<T> tryTake() {
        auto state = state_.lock();
        if (state->items.empty()) return std::nullopt;
        T item = std::move(state->items.front());
        state->items.pop_front();
        return item;
    }
    // Later offers fail; what is queued can still be taken.
    void close() { state_.lock()->closed = true; }
    bool closed() { return state_.lock()->closed; }
    size_t size() { return state_.lock()->items.size(); }

private:
    struct State {
        std::deque<T> items;
        bool closed = false;
    };
    const size_t capacity_;
    const std::function<void()> onOffer_;
    Mutex<State> state_{"BoundedQueue::state"};
};

}  // namespace Mirn::Webview
