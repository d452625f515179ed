#pragma once
// Mirn::UuidPriorityTable: lets video sources that must not start at the same time take turns.
// A source asks before each (re)start; the table grants the start to one requester at a time,
// the waiting one of highest priority, and keeps it for that requester's duration before the
// next one is granted. Render thread only (the captures ask from their per-frame update).

#include <cstdint>
#include <memory>

#include "utils/uuid.h"

namespace Mirn {

class UuidPriorityTable {
public:
    struct New {
        static UuidPriorityTable create();
    };
    UuidPriorityTable();
    ~UuidPriorityTable();
    UuidPriorityTable(UuidPriorityTable&&) noexcept;
    UuidPriorityTable& operator=(UuidPriorityTable&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // True when `id` holds the exclusive start. Otherwise the request is queued (or its
    // duration and priority replaced) and the answer is false. A nil id first receives a fresh
    // random one, which the caller keeps for its later requests.
    bool request(Uuid* id, double duration_s, int32_t priority);
    // Once per frame: ends an expired hold, then grants the highest waiting priority.
    void update();
    // The same at a given time of the monotonic clock (seconds).
    void update(double now_s);
    Uuid current() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
