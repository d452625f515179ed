/*
 * Grants one id at a time the right to start. request() only answers whether the id is the current
 * one and otherwise queues it; the grant is made in update(). A newcomer therefore first gets
 * false and learns of its grant by asking again after an update. A grant ends in update() once its
 * hold time has passed.
 */
#include "services/sources/uuid_priority_table.h"

#include <algorithm>
#include <vector>

#include "utils/chrono.h"

namespace Mirn {

namespace uuid_priority_table_detail {
struct Waiting {
    Uuid id;
    double duration = 0;
    int32_t priority = 0;
};
}  // namespace uuid_priority_table_detail
using uuid_priority_table_detail::Waiting;

struct UuidPriorityTable::Impl {
    std::vector<Waiting> waiting;  // in order of first request
    Uuid current;
    double grantedAt = 0;
    double hold = 0;
};

UuidPriorityTable UuidPriorityTable::New::create() {
    // A default-constructed table has no impl_, which the methods dereference, so a usable one
    // comes from here.
    UuidPriorityTable table;
    table.impl_ = std::make_unique<Impl>();
    return table;
}

UuidPriorityTable::UuidPriorityTable() = default;
UuidPriorityTable::~UuidPriorityTable() = default;
UuidPriorityTable::UuidPriorityTable(UuidPriorityTable&&) noexcept = default;
UuidPriorityTable& UuidPriorityTable::operator=(UuidPriorityTable&&) noexcept = default;

bool UuidPriorityTable::request(Uuid* id, double duration_s, int32_t priority) {
    if (id->isNil()) *id = Uuid::generate();
    // The holder's new duration and priority are ignored; the hold was fixed at the grant.
    if (*id == impl_->current) return true;
    auto it = std::find_if(impl_->waiting.begin(), impl_->waiting.end(), [id](const Waiting& w) { return w.id == *id; });
    if (it != impl_->waiting.end()) {
        it->duration = duration_s;
        it->priority = priority;
    } else {
        impl_->waiting.push_back({*id, duration_s, priority});
    }
    return false;
}

void UuidPriorityTable::update() { update(time_now_s()); }

void UuidPriorityTable::update(double now) {
    Impl& m = *impl_;
    // Strictly less: granted at 10 s with a hold of 2 s, the id still holds at 12 s. The next
    // grant can follow in the same call.
    if (!m.current.isNil() && m.hold < now - m.grantedAt) m.current = Uuid();
    if (m.current.isNil() && !m.waiting.empty()) {
        // Stable: among equal priorities the one that asked first is granted first.
        auto best = std::max_element(m.waiting.begin(), m.waiting.end(),
                                     [](const Waiting& a, const Waiting& b) { return a.priority < b.priority; });
        m.current = best->id;
        m.grantedAt = now;
        m.hold = best->duration;
        // Comes last, since erasing invalidates best.
        m.waiting.erase(best);
    }
}

Uuid UuidPriorityTable::current() const { return impl_->current; }

}  // namespace Mirn
